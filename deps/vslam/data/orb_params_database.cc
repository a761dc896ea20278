/*
 * Keeps ORB settings in a map keyed by name, filled either by handing over a finished object or
 * from JSON records, and written back in the same name-keyed form. One mutex covers each operation
 * from lookup to insertion, so two threads cannot both register a name. An entry, once registered,
 * is neither replaced nor removed before destruction.
 */
#include "vslam/data/orb_params_database.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "vslam/data/json_integer.h"
#include "vslam/feature/orb_params.h"

namespace vslam {
namespace data {

orb_params_database::orb_params_database() {
    spdlog::debug("CONSTRUCT: data::orb_params_database");
}

orb_params_database::~orb_params_database() {
    orb_params_sets.clear();
    spdlog::debug("DESTRUCT: data::orb_params_database");
}

std::unique_ptr<feature::orb_params> orb_params_database::add_orb_params(std::unique_ptr<feature::orb_params> orb_params) {
    std::lock_guard<std::mutex> lock(orb_params_mutex);
    // A duplicate goes back to the caller even when its values equal the registered ones; nothing
    // is compared here. The argument must not be null, since its name is read at once.
    if (orb_params_sets.count(orb_params->name_)) {
        return orb_params;
    }
    // The key is copied out first, so it does not depend on the object whose ownership moves into
    // the map.
    const std::string name = orb_params->name_;
    orb_params_sets.emplace(name, std::move(orb_params));
    return nullptr;
}

feature::orb_params* orb_params_database::get_orb_params(const std::string& name) const {
    std::lock_guard<std::mutex> lock(orb_params_mutex);
    const auto it = orb_params_sets.find(name);
    // The pointer is non-owning and outlives the lock; it stays valid as long as the database,
    // because entries are not erased earlier.
    return it == orb_params_sets.end() ? nullptr : it->second.get();
}

void orb_params_database::from_json(const nlohmann::json& json_orb_params) {
    std::lock_guard<std::mutex> lock(orb_params_mutex);
    // Serves the log line only: null counts as 0 and a bare scalar as 1.
    const std::size_t count = json_orb_params.is_object() || json_orb_params.is_array()
                                  ? json_orb_params.size()
                                  : (json_orb_params.is_null() ? 0 : 1);
    spdlog::info("decoding {} orb_params to load", count);
    for (const auto& item : json_orb_params.items()) {
        const std::string name = item.key();
        const auto& j = item.value();
        const auto it = orb_params_sets.find(name);
        if (it != orb_params_sets.end()) {
            spdlog::info("The feature extraction settings with the same name (\"{}\") already existed in database.",
                         name);
            const auto* registered = it->second.get();
            // The scale factor passed through text or double and is compared with a tolerance, the
            // integers exactly: 1.2 against 1.2000005 passes, 1.2 against 1.21 throws below. A
            // field missing from the record makes at() throw.
            const bool same = std::abs(registered->scale_factor_ - j.at("scale_factor").get<float>()) < 1e-6f &&
                              integer_from_json<unsigned int>(j.at("num_levels")) == registered->num_levels_ &&
                              integer_from_json<unsigned int>(j.at("ini_fast_threshold")) == registered->ini_fast_threshold_ &&
                              integer_from_json<unsigned int>(j.at("min_fast_threshold")) == registered->min_fast_threshold_;
            if (!same) {
                // Records handled before this one stay registered when the exception leaves the
                // loop.
                throw std::runtime_error(
                    "The different feature extraction settings exist with the same name. Please give them different "
                    "names.");
            }
            continue;
        }
        spdlog::info("load a orb_params \"{}\" from JSON", name);
        const auto scale_factor = j.at("scale_factor").get<float>();
        const auto num_levels = integer_from_json<unsigned int>(j.at("num_levels"));
        // The stored values size the settings' tables and every keyframe's scale lookups.
        const std::string fault = feature::orb_params::pyramid_fault(scale_factor, num_levels);
        if (!fault.empty()) {
            throw std::runtime_error("orb_params \"" + name + "\": " + fault);
        }
        // The name was not found above and the lock is still held, so this insertion cannot meet a
        // duplicate.
        orb_params_sets.emplace(name, std::make_unique<feature::orb_params>(
                                           name, scale_factor, num_levels,
                                           integer_from_json<unsigned int>(j.at("ini_fast_threshold")),
                                           integer_from_json<unsigned int>(j.at("min_fast_threshold"))));
    }
}

nlohmann::json orb_params_database::to_json() const {
    std::lock_guard<std::mutex> lock(orb_params_mutex);
    spdlog::info("encoding {} orb_params to store", orb_params_sets.size());
    // Starting from an object makes an empty database give {} instead of null.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& entry : orb_params_sets) {
        json[entry.first] = entry.second->to_json();
    }
    return json;
}

} // namespace data
} // namespace vslam
