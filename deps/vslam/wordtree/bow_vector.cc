/*
 * Scores two sparse word vectors by walking both sorted maps in step.
 */
#include "vslam/wordtree/bow_vector.h"

#include <cmath>

namespace wordtree {

double BowVector::score(const BowVector& a, const BowVector& b) {
    double sum = 0.0;
    auto ia = a.begin();
    auto ib = b.begin();
    while (ia != a.end() && ib != b.end()) {
        if (ia->first == ib->first) {
            sum += ia->second * ib->second;
            ++ia;
            ++ib;
        } else if (ia->first < ib->first) {
            // Skips ids the other vector lacks: with ids 1, 5, 9 against 5, ia jumps from 1 to 5.
            ia = a.lower_bound(ib->first);
        } else {
            ib = b.lower_bound(ia->first);
        }
    }
    // Rounding can lift the sum above 1, where the square root would give NaN.
    if (sum >= 1.0) {
        return 1.0;
    }
    return 1.0 - std::sqrt(1.0 - sum);
}

} // namespace wordtree
