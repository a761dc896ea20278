/*
 * Trains a small vocabulary from rendered images and checks what is built on it: loading and
 * refusing files, turning descriptors into word vectors, ranking revisited places in the keyframe
 * database, and matching a frame to a keyframe through the word tree. Damaged files are made by
 * overwriting bytes at fixed offsets in a good one, which holds an 8-byte signature, the parameter
 * block, and the tree's blocks from byte 128. The last tests need no file; they check which
 * distance functor is selected for a descriptor layout and processor, and the processor detection
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <typeinfo>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "vocabulary_trainer.h"
#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/frame.h"
#include "vslam/data/landmark.h"
#include "vslam/match/bow_tree.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/wordtree/distance.h"
#include "vslam/wordtree/vocabulary.h"

namespace {

namespace fs = std::filesystem;

// A rendered scene: random filled shapes and lines on a noisy background.
cv::Mat render_scene(unsigned int seed, int width, int height) {
    // Seeded from the argument alone, so a test can render a training image again: seed 100 at
    // 1280 x 720 is both trained on and scored later.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1), v(0, 255), r(5, 60);
    cv::Mat image(height, width, CV_8UC1);
    cv::RNG noise(seed);  // own generator: the image does not depend on what ran before
    noise.fill(image, cv::RNG::UNIFORM, 60, 120);
    // The three kinds of shape take turns, 100 of each. Shapes may run over the border, where
    // OpenCV clips them.
    for (int i = 0; i < 300; ++i) {
        switch (i % 3) {
            case 0:
                cv::circle(image, {x(rng), y(rng)}, r(rng), cv::Scalar(v(rng)), cv::FILLED);
                break;
            case 1:
                cv::rectangle(image, cv::Rect(x(rng), y(rng), r(rng), r(rng)), cv::Scalar(v(rng)), cv::FILLED);
                break;
            default:
                cv::line(image, {x(rng), y(rng)}, {x(rng), y(rng)}, cv::Scalar(v(rng)), 3);
        }
    }
    return image;
}

cv::Mat orb_descriptors(const cv::Mat& image) {
    // Created on the first call and shared by the later ones. Each descriptor is a row of 32
    // bytes.
    static const auto orb = cv::ORB::create(1000);
    std::vector<cv::KeyPoint> keypts;
    cv::Mat desc;
    orb->detectAndCompute(image, cv::noArray(), keypts, desc);
    return desc;
}

struct trained_vocabulary : ::testing::Test {
    // ctest runs every case in its own process, many at once: each process trains its own file.
    static fs::path path() {
        static const fs::path file = fs::path(SALVORA_TEST_TMP) / "vslam_vocabulary" /
                                     ("trained_" + std::to_string(::getpid()) + ".voc");
        return file;
    }

    // Runs once before the first test of the suite, so its tests share one trained file. They read
    // it or alter a copy in memory, not the file itself.
    static void SetUpTestSuite() {
        fs::create_directories(path().parent_path());
        std::vector<cv::Mat> training;
        // Seeds 100 to 111 give twelve training images; seed 500, used later as the unrelated
        // view, lies outside this set.
        for (unsigned int seed = 100; seed < 112; ++seed) {
            training.push_back(orb_descriptors(render_scene(seed, 1280, 720)));
        }
        vslam::tools::vocabulary_training settings;
        settings.levels = 3;
        ASSERT_TRUE(vslam::tools::train_vocabulary(training, settings, path().string()));
    }

    static void TearDownTestSuite() { fs::remove(path()); }

    static std::vector<char> file_bytes() {
        std::ifstream in(path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Loads a vocabulary from memory and returns the error message, or an empty string when it
    // loads. For a refused file it also checks that the vocabulary is left empty rather than half
    // filled.
    static std::string load_error(const std::vector<char>& bytes) {
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        wordtree::Vocabulary vocab;
        try {
            vocab.fromStream(stream);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(vocab.empty());
            return e.what();
        }
        return "";
    }
};

TEST_F(trained_vocabulary, FileReadsBackAndScoresViews) {
    const auto vocab = vslam::data::load_vocabulary(path().string());
    ASSERT_TRUE(vocab);
    EXPECT_EQ(vocab->branchingFactor(), 10u);
    const cv::Mat scene = render_scene(100, 1280, 720);
    wordtree::BowVector self, overlap, unrelated;
    wordtree::FeatureVector feat;
    vocab->transform(orb_descriptors(scene), 4, self, feat);
    // The crop keeps 1000 x 600 of the scene's 1280 x 720 pixels, so it should share many words
    // with the full view. The clone detaches it, so image filters cannot read pixels beyond the
    // crop.
    vocab->transform(orb_descriptors(scene(cv::Rect(200, 100, 1000, 600)).clone()), 4, overlap, feat);
    vocab->transform(orb_descriptors(render_scene(500, 1280, 720)), 4, unrelated, feat);
    EXPECT_FLOAT_EQ(vslam::data::compute_bow_score(self, self), 1.0f);
    const float s_overlap = vslam::data::compute_bow_score(self, overlap);
    const float s_unrelated = vslam::data::compute_bow_score(self, unrelated);
    RecordProperty("scores", std::to_string(s_overlap) + " vs " + std::to_string(s_unrelated));
    EXPECT_GT(s_overlap, s_unrelated);
    EXPECT_FALSE(feat.empty());
}

TEST_F(trained_vocabulary, TransformEdgeCases) {
    wordtree::Vocabulary vocab;
    vocab.readFromFile(path().string());
    wordtree::BowVector bow;
    // A planted entry that tells the outcomes apart: a matrix without rows leaves the vector as it
    // was, while the one-descriptor call below has to replace it, ending with a single word whose
    // weight is 1.
    bow[7] = 0.5;
    wordtree::FeatureVector feat;
    vocab.transform(cv::Mat(0, 32, CV_8UC1), 4, bow, feat);
    EXPECT_EQ(bow.size(), 1u);  // untouched
    cv::Mat one = orb_descriptors(render_scene(101, 640, 480)).row(0).clone();
    vocab.transform(one, 0, bow, feat);
    ASSERT_EQ(bow.size(), 1u);
    EXPECT_DOUBLE_EQ(bow.begin()->second, 1.0);
    EXPECT_EQ(feat.begin()->first, 0u);
    try {
        // Eight floats take 32 bytes, the same width as the vocabulary's descriptors, so only the
        // type can be the ground for refusal. The matrix in the next case has the right type and
        // is one byte short.
        vocab.transform(cv::Mat(2, 8, CV_32FC1, cv::Scalar(0)), 4, bow, feat);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary::transform features are of different type than vocabulary");
    }
    try {
        vocab.transform(cv::Mat(2, 31, CV_8UC1, cv::Scalar(0)), 4, bow, feat);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary::transform features are of different size than the vocabulary ones");
    }
}

// A file of another descriptor type (16-bit words) loads; no transform takes its features.
TEST_F(trained_vocabulary, TransformRefusesADescriptorTypeThatIsNeitherBitsNorFloats) {
    std::vector<char> bytes = file_bytes();
    const std::int32_t words_16 = CV_16UC1;
    // The descriptor type is the 4-byte field at offset 112. Sixteen 16-bit words again fill 32
    // bytes, so the features agree with the altered file in type and size and fail only because
    // that type has no distance.
    std::memcpy(bytes.data() + 112, &words_16, 4);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    wordtree::Vocabulary vocab;
    vocab.fromStream(stream);
    wordtree::BowVector bow;
    wordtree::FeatureVector feat;
    try {
        vocab.transform(cv::Mat(2, 16, CV_16UC1, cv::Scalar(1)), 4, bow, feat);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary::transform invalid feature type. Should be CV_8UC1 or CV_32FC1");
    }
    EXPECT_TRUE(bow.empty() && feat.empty());
}

TEST_F(trained_vocabulary, UntrustedFilesAreRefusedAtLoad) {
    const std::vector<char> good = file_bytes();
    // The unchanged file has to load first, or a row's error could come from something other than
    // its own altered bytes.
    ASSERT_EQ(load_error(good), "");
    // Returns a copy of the good file with size bytes overwritten at offset, so the rows do not
    // affect one another.
    const auto with = [&good](std::size_t offset, const void* value, std::size_t size) {
        std::vector<char> bytes = good;
        std::memcpy(bytes.data() + offset, value, size);
        return bytes;
    };
    // Written at 128 + 8 + 10 * 32 = 456. The first block starts at 128 with 8 bytes that include
    // the child count, then come ten 32-byte descriptors, then the child entries. The first entry
    // thus names child 16777215, far past the end of this tree.
    const std::uint32_t far_child = 0x00ffffff;
    // Goes over the first two bytes of the first block, which hold its child count.
    const std::uint16_t no_children = 0;
    const std::int32_t alignment_3 = 3;
    // 2^40 bytes, vastly more than the stream holds.
    const std::uint64_t huge = std::uint64_t(1) << 40;
    const std::uint64_t no_data = 0;
    const std::uint32_t k_2 = 2;  // the blocks hold up to 10 children
    struct row {
        std::vector<char> bytes;
        const char* message;
    };
    // The first row ends inside the parameter block, which runs up to byte 128; the second lacks
    // just the last byte of the node data.
    const row rows[] = {
        {std::vector<char>(good.begin(), good.begin() + 100), "Vocabulary::fromStream truncated parameter block"},
        {std::vector<char>(good.begin(), good.end() - 1), "Vocabulary::fromStream truncated node data"},
        {with(128 + 8 + 10 * 32, &far_child, 4), "Vocabulary::fromStream child index outside the tree"},
        {with(128, &no_children, 2), "Vocabulary::fromStream block without children or with more than k"},
        {with(60, &alignment_3, 4), "Vocabulary::fromStream invalid alignment"},
        {with(104, &huge, 8), "Vocabulary::fromStream invalid node data size"},
        {with(104, &no_data, 8), "Vocabulary::fromStream no node data"},
        {with(120, &k_2, 4), "Vocabulary::fromStream block without children or with more than k"},
        {with(0, "notavocab", 8), "Vocabulary::fromStream invalid signature"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(load_error(r.bytes), r.message);
    }
}

TEST_F(trained_vocabulary, BowDatabaseReturnsTheTrueRevisitFirst) {
    const auto vocab = vslam::data::load_vocabulary(path().string());
    vslam::test::map_fixture f;
    vslam::data::bow_database bow_db(vocab.get());
    // A loop: views along a wide scene, the last one coming back to where view 1 was.
    const cv::Mat world = render_scene(100, 3200, 720);
    std::vector<std::shared_ptr<vslam::data::keyframe>> keyfrms;
    for (unsigned int i = 0; i < 8; ++i) {
        vslam::data::frame_keypoints k;
        // Views start 280 pixels apart and are 960 wide, so neighbours share 680 pixels. The last
        // one ends at 7 * 280 + 960 = 2920, inside the 3200-pixel world.
        k.descs = orb_descriptors(world(cv::Rect(i * 280, 0, 960, 720)).clone());
        k.n_keypts = static_cast<unsigned int>(k.descs.rows);
        // Default keypoints suffice, since this test depends on the descriptors; their number has
        // to match the descriptor rows.
        k.undist_keypts.resize(k.n_keypts);
        auto keyfrm = vslam::data::keyframe::create_from_stored(i, i, Eigen::Matrix4d::Identity(), &f.camera, &f.orb,
                                                                k, {}, {});
        // Comes before add_keyframe, so that the keyframe has its words when the database takes it
        // in.
        keyfrm->compute_bow(vocab.get());
        bow_db.add_keyframe(keyfrm);
        keyfrms.push_back(keyfrm);
    }
    wordtree::BowVector revisit;
    wordtree::FeatureVector feat;
    // Columns 300 to 1200 lie wholly inside view 1 (280 to 1240), while view 0 covers 660 of these
    // 900 columns and view 2 covers 640. View 1 therefore has to rank first.
    vocab->transform(orb_descriptors(world(cv::Rect(300, 20, 900, 680)).clone()), 4, revisit, feat);
    const auto candidates = bow_db.get_candidate_keyframes(revisit, 0.0f);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front()->id_, 1u);
    // The third argument names keyframes to leave out; with all eight in it, nothing can remain.
    EXPECT_TRUE(bow_db.get_candidate_keyframes(revisit, 0.0f, {keyfrms.begin(), keyfrms.end()}).empty());
    bow_db.erase_keyframe(keyfrms[1]);
    const auto without = bow_db.get_candidate_keyframes(revisit, 0.0f);
    // What ranks first without view 1 is left open. Emptiness is tested before front(), which is
    // undefined on an empty list.
    EXPECT_TRUE(without.empty() || without.front()->id_ != 1u);
    bow_db.clear();
    EXPECT_TRUE(bow_db.get_candidate_keyframes(revisit, 0.0f).empty());
}

TEST_F(trained_vocabulary, BowTreeMatcherPrecisionAndRecallOnKnownShift) {
    const auto vocab = vslam::data::load_vocabulary(path().string());
    vslam::test::map_fixture f;
    const cv::Mat world = render_scene(100, 1600, 900);
    // Both crops come from one image, the frame's starting at (37, 21). What the keyframe sees at
    // (100, 100) therefore appears in the frame at (63, 79), so the right partner of a keypoint is
    // known by arithmetic.
    const cv::Point2f shift(37.0f, 21.0f);
    const auto orb = cv::ORB::create(1500);
    const auto features = [&orb](const cv::Mat& image) {
        vslam::data::frame_keypoints k;
        orb->detectAndCompute(image, cv::noArray(), k.undist_keypts, k.descs);
        k.n_keypts = static_cast<unsigned int>(k.undist_keypts.size());
        return k;
    };
    auto keyfrm = vslam::data::keyframe::create_from_stored(0, 0.0, Eigen::Matrix4d::Identity(), &f.camera, &f.orb,
                                                            features(world(cv::Rect(0, 0, 1280, 720)).clone()), {}, {});
    keyfrm->compute_bow(vocab.get());
    for (unsigned int i = 0; i < keyfrm->frm_keypts_.n_keypts; ++i) {
        // The landmark's id is the index of its keyframe keypoint. The scoring below relies on
        // this to turn a matched landmark back into a keypoint. The positions are all the same and
        // cannot help the matcher.
        keyfrm->add_landmark(std::make_shared<vslam::data::landmark>(i, Eigen::Vector3d::Zero(), keyfrm), i);
    }
    vslam::data::frame frm(0.1, &f.camera, &f.orb,
                           features(world(cv::Rect(static_cast<int>(shift.x), static_cast<int>(shift.y), 1280, 720)).clone()), {});
    frm.compute_bow(vocab.get());

    std::vector<std::shared_ptr<vslam::data::landmark>> matched;
    const vslam::match::bow_tree matcher(0.7f, true);
    const unsigned int num = matcher.match_frame_and_keyframe(keyfrm, frm, matched);
    // One slot per frame keypoint, null where nothing matched, so index j below stands for a frame
    // keypoint.
    ASSERT_EQ(matched.size(), frm.keypts_.n_keypts);
    // Keyframe keypoint i corresponds to frame keypoint j when it lies where j lies after the shift,
    // within two pixels of j's pyramid level.
    const auto corresponds = [&](unsigned int i, unsigned int j) {
        // ORB's default pyramid factor is 1.2, so the tolerance is 2 pixels at level 0 and 2 *
        // 1.2^4 = 4.1 pixels at level 4.
        const auto& kj = frm.keypts_.undist_keypts[j];
        const auto& ki = keyfrm->frm_keypts_.undist_keypts[i];
        return ki.octave == kj.octave && cv::norm(ki.pt - (kj.pt + shift)) < 2.0 * std::pow(1.2, kj.octave);
    };
    unsigned int correct = 0, possible = 0;
    for (unsigned int j = 0; j < matched.size(); ++j) {
        bool has_partner = false;
        for (unsigned int i = 0; i < keyfrm->frm_keypts_.n_keypts && !has_partner; ++i) {
            has_partner = corresponds(i, j);
        }
        // Counts frame keypoints for which the keyframe has a keypoint in the right place, whether
        // or not the matcher found it. Features detected in only one of the images would otherwise
        // lower the recall.
        possible += has_partner ? 1 : 0;
        correct += (matched[j] && corresponds(matched[j]->id_, j)) ? 1 : 0;
    }
    // Divides by the number of matches returned. With no match at all this is 0 / 0, a NaN, which
    // fails the comparison below.
    const double precision = static_cast<double>(correct) / num;
    const double recall = static_cast<double>(correct) / possible;
    RecordProperty("precision_recall", std::to_string(precision) + " " + std::to_string(recall));
    // Measured 0.89 and 0.57 on this scene, whose shapes repeat.
    EXPECT_GT(precision, 0.85);
    EXPECT_GT(recall, 0.45);
}

TEST(Vocabulary, DeepTreesWhoseNodeIdsWouldWrapAreRefused) {
    // k = 16 (shift 4) and a chain of 9 inner blocks: 36 id bits.
    wordtree::Vocabulary::parameters p{};
    // Each block takes 8 + 16 * 32 + 16 * 8 = 648 bytes: a header, sixteen descriptors and sixteen
    // 8-byte child entries. The sizes agree with one another, so that loading gets as far as the
    // depth check.
    p.alignment = 8;
    p.aligned_desc_size = 32;
    p.child_desc_offset = 8;
    p.child_entry_offset = 8 + 16 * 32;
    p.block_size = p.child_entry_offset + 16 * 8;
    p.desc_type = 0;
    p.desc_size = 32;
    p.k = 16;
    const std::size_t num_blocks = 10;
    p.node_data_size = p.block_size * num_blocks;
    std::string bytes(8 + sizeof(p) + p.node_data_size, '\0');
    const std::uint64_t signature = wordtree::Vocabulary::signature;
    std::memcpy(&bytes[0], &signature, 8);
    std::memcpy(&bytes[8], &p, sizeof(p));
    for (std::size_t b = 0; b < num_blocks; ++b) {
        char* block = &bytes[128 + b * p.block_size];
        const std::uint16_t n = 1;
        std::memcpy(block, &n, 2);
        // Blocks 0 to 8 point to the block after them; the last one sets the top bit, which marks
        // a leaf instead of a block index. One child per block makes the tree deep with little
        // data.
        const std::uint32_t entry = b + 1 < num_blocks ? static_cast<std::uint32_t>(b + 1) : 0x80000000u;
        std::memcpy(block + p.child_entry_offset, &entry, 4);
    }
    std::istringstream stream(bytes);
    wordtree::Vocabulary vocab;
    try {
        vocab.fromStream(stream);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary::fromStream tree too deep for its node ids");
    }
}

TEST(Vocabulary, MissingFileIsAnErrorNotAnExit) {
    try {
        vslam::data::load_vocabulary("/nonexistent/vocabulary.bin");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary::readFromFile could not open:/nonexistent/vocabulary.bin");
    }
    // Vectors without a common word score zero, and so does a vector compared with an empty one.
    wordtree::BowVector a, b;
    a[1] = 1.0;
    b[2] = 1.0;
    EXPECT_EQ(wordtree::BowVector::score(a, b), 0.0);
    EXPECT_EQ(wordtree::BowVector::score(a, {}), 0.0);
}

} // namespace

namespace {

// The functor's distance from a to b, with the functor the selection builds.
template <typename Functor>
double functor_distance(Functor& functor, const std::vector<std::uint8_t>& a, const std::uint8_t* b) {
    // The query has to be set before a distance is asked for. It comes from a plain vector,
    // whereas b stands for a descriptor stored in the tree and is aligned.
    functor.set_feature(a.data());
    return static_cast<double>(functor.distanceTo(b));
}

struct aligned_bytes {
    std::uint8_t* data;
    // aligned_alloc expects a size that is a multiple of the alignment, so n is rounded up: 61
    // becomes 64 and 80 becomes 128. An alignment of 64 also covers the 32 bytes that aligned AVX
    // loads need.
    explicit aligned_bytes(std::size_t n) : data(static_cast<std::uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {}
    ~aligned_bytes() { std::free(data); }
};

} // namespace

// Which functor a descriptor layout gets on which processor, and that each measures what it
// should: set bits of the XOR for bit strings, the squared distance for floats.
TEST(Vocabulary, DistanceFunctorsByDescriptorLayoutAndProcessor) {
    wordtree::cpu host;
    host.detect();
    // Processors described by hand make the choice testable whatever machine runs the test. The
    // detected host only decides which functors are executed.
    wordtree::cpu plain_x64;
    plain_x64.x64 = true;
    wordtree::cpu sse_only = plain_x64;
    sse_only.sse = true;
    wordtree::cpu avx = sse_only;
    avx.avx = avx.os_avx = true;
    const wordtree::cpu no_x64;
    struct row {
        const char* name;
        // size is the descriptor's length in bytes, aligned its padded length, and alignment what
        // its address can be relied on to be a multiple of.
        int type, size, aligned, alignment;
        const wordtree::cpu& cpu;
        const std::type_info& functor;
    };
    const row rows[] = {
        {"ORB bits on a 64-bit processor", CV_8UC1, 32, 32, 8, plain_x64, typeid(wordtree::L1_32bytes)},
        {"ORB bits without 64-bit mode", CV_8UC1, 32, 32, 8, no_x64, typeid(wordtree::L1_x32)},
        {"61 bytes, 8-aligned", CV_8UC1, 61, 64, 8, plain_x64, typeid(wordtree::L1_61bytes)},
        {"61 bytes, 4-aligned", CV_8UC1, 61, 64, 4, plain_x64, typeid(wordtree::L1_x64)},
        {"48 bytes", CV_8UC1, 48, 48, 8, plain_x64, typeid(wordtree::L1_x64)},
        {"64 floats with AVX", CV_32FC1, 256, 256, 32, avx, typeid(wordtree::L2_avx_8w)},
        {"32 floats with AVX", CV_32FC1, 128, 128, 32, avx, typeid(wordtree::L2_avx_generic)},
        {"64 floats, 16-aligned, with AVX", CV_32FC1, 256, 256, 16, avx, typeid(wordtree::L2_sse3_16w)},
        {"64 floats with SSE", CV_32FC1, 256, 256, 32, sse_only, typeid(wordtree::L2_sse3_16w)},
        {"20 floats with SSE", CV_32FC1, 80, 80, 16, sse_only, typeid(wordtree::L2_se3_generic)},
        {"20 floats, 4-aligned", CV_32FC1, 80, 80, 4, avx, typeid(wordtree::L2_generic)},
        {"floats without SSE", CV_32FC1, 256, 256, 32, plain_x64, typeid(wordtree::L2_generic)},
    };
    std::mt19937 rng(5);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::uint8_t> a(static_cast<std::size_t>(r.size));
        aligned_bytes b(static_cast<std::size_t>(r.aligned));
        // Padding past r.size, such as the last 3 bytes when 61 are stored in 64, stays zero, so a
        // functor that reads whole words finds no stray bits there.
        std::memset(b.data, 0, static_cast<std::size_t>(r.aligned));
        double expected = 0.0;
        if (r.type == CV_8UC1) {
            for (int i = 0; i < r.size; ++i) {
                a[i] = static_cast<std::uint8_t>(rng());
                b.data[i] = static_cast<std::uint8_t>(rng());
                expected += __builtin_popcount(a[i] ^ b.data[i]);
            }
        }
        else {
            for (int i = 0; i < r.size / 4; ++i) {
                // Values from 0.0 to 99.9 in steps of 0.1. They are copied in as bytes because
                // both buffers are byte arrays.
                const float fa = static_cast<float>(rng() % 1000) / 10.0f, fb = static_cast<float>(rng() % 1000) / 10.0f;
                std::memcpy(a.data() + 4 * i, &fa, 4);
                std::memcpy(b.data + 4 * i, &fb, 4);
                expected += static_cast<double>(fa - fb) * (fa - fb);
            }
        }
        wordtree::choose_distance(r.type, r.size, r.aligned, r.alignment, r.cpu, [&](auto& functor, auto start) {
            EXPECT_EQ(typeid(functor), r.functor);
            // The starting value for a search of the smallest distance. It is 2^32 - 1 for bit
            // strings; a float cannot hold that number, and the nearest one it can hold is 2^32.
            EXPECT_EQ(static_cast<double>(start), r.type == CV_8UC1 ? 4294967295.0 : 4294967296.0);
            // Run only what this processor has.
            if ((!r.cpu.avx || host.avx) && (!r.cpu.sse || host.sse)) {
                // The margin allows for float rounding, and the + 1 keeps it above zero when the
                // distance is zero. Bit counts still have to be exact: 61 bytes differ in at most
                // 488 bits, which gives a margin below 0.49.
                EXPECT_NEAR(functor_distance(functor, a, b.data), expected, 1e-3 * (expected + 1));
            }
        });
    }
    // A type without a functor raises an error instead of calling back, whatever the processor
    // offers.
    EXPECT_THROW(wordtree::choose_distance(CV_16UC1, 32, 32, 8, host, [](auto&, auto) {}), std::runtime_error);
}

// The detected features against the compiler's own reading of the processor.
TEST(Vocabulary, CpuDetectionAgreesWithTheCompilersReading) {
    wordtree::cpu host;
    host.detect();
    // These two hold only for a 64-bit x86 build running on such a processor.
    EXPECT_TRUE(host.build_x64);
    EXPECT_TRUE(host.x64);
    EXPECT_EQ(host.vendor_intel, __builtin_cpu_is("intel") != 0);
    EXPECT_EQ(host.vendor_amd, __builtin_cpu_is("amd") != 0);
    EXPECT_EQ(host.sse, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ(host.sse2, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(host.sse3, __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(host.ssse3, __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(host.sse41, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(host.sse42, __builtin_cpu_supports("sse4.2") != 0);
    // The compiler's test reports AVX only when the operating system also preserves the wider
    // registers, so the processor's own flag has to be combined with the os flag before the two
    // can agree. The same goes for AVX2, FMA and AVX-512 below.
    EXPECT_EQ(host.avx && host.os_avx, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(host.avx2 && host.os_avx, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(host.fma3 && host.os_avx, __builtin_cpu_supports("fma") != 0);
    EXPECT_EQ(host.bmi1, __builtin_cpu_supports("bmi") != 0);
    EXPECT_EQ(host.bmi2, __builtin_cpu_supports("bmi2") != 0);
    EXPECT_EQ(host.avx512f && host.os_avx512, __builtin_cpu_supports("avx512f") != 0);
}
