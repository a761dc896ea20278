// Writes a seed corpus for the configuration fuzzer into the folder given: the program's SLAM
// configuration and variants of it with each camera model, a marker model and mask rectangles.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    // The exit status tells a calling script what went wrong: 2 for a wrong argument count, 1 for
    // a configuration with no text.
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    // The macro has to expand to a path. A file that cannot be opened reads as an empty string, so
    // the check below covers both a missing and an empty file.
    std::ifstream in(SALVORA_SLAM_CONFIG);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (program.empty()) {
        return 1;
    }
    // The stream is a temporary, so each file is flushed and closed when the statement ends. The
    // folder must already exist, since an ofstream creates none.
    const auto write = [&dir](const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
    };
    write("program.yaml", program);
    // Appended to each camera variant below; it can follow directly because each of those strings
    // ends with a newline.
    const std::string rest = "Feature: {scale_factor: 1.2, num_levels: 8}\nPreprocessing: {min_size: 800, "
                             "mask_rectangles: [[0.0, 1.0, 0.9, 1.0]]}\nMapping: {baseline_dist_thr_ratio: 0.02}\n";
    write("perspective.yaml",
          "Camera: {name: p, setup: monocular, model: perspective, color_order: BGR, fps: 30, cols: 96, rows: 48, "
          "fx: 80, fy: 80, cx: 48, cy: 24, k1: 0.01, k2: 0, p1: 0, p2: 0, k3: 0}\n" + rest);
    write("fisheye.yaml",
          "Camera: {name: f, setup: monocular, model: fisheye, color_order: RGB, fps: 30, cols: 96, rows: 48, "
          "fx: 40, fy: 40, cx: 48, cy: 24, k1: 0.01, k2: 0, k3: 0, k4: 0}\n" + rest);
    write("radial.yaml",
          "Camera: {name: r, setup: monocular, model: radial_division, color_order: Gray, fps: 30, cols: 96, "
          "rows: 48, fx: 80, fy: 80, cx: 48, cy: 24, distortion: -0.1}\n" + rest);
    // Unlike the three variants above, this one has no intrinsics or distortion and leaves
    // color_order out.
    write("marker.yaml", "Camera: {name: e, setup: monocular, model: equirectangular, fps: 30, cols: 96, rows: 48}\n"
                         "MarkerModel: {type: aruco, width: 0.2, marker_size: 4, max_markers: 50}\n" + rest);
    return 0;
}
