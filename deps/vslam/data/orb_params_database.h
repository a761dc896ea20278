#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace vslam {
namespace feature {
struct orb_params;
}
namespace data {

// The ORB parameter sets of the map by name; owns them.
class orb_params_database {
public:
    orb_params_database();
    ~orb_params_database();

    // Registers the set under its name; a name already registered keeps its set and the given
    // one is returned to the caller (null when taken).
    std::unique_ptr<feature::orb_params> add_orb_params(std::unique_ptr<feature::orb_params> orb_params);
    feature::orb_params* get_orb_params(const std::string& name) const;

    // A record under a registered name must describe the same settings, else std::runtime_error.
    void from_json(const nlohmann::json& json_orb_params);
    nlohmann::json to_json() const;

private:
    mutable std::mutex orb_params_mutex;
    std::unordered_map<std::string, std::unique_ptr<feature::orb_params>> orb_params_sets;
};

} // namespace data
} // namespace vslam
