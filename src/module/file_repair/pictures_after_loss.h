// Pictures of a rebuilt recording that the decoder can only draw from what
// it last held: those decoded after pictures were lost (the file's time line
// has a hole there) and before the next key picture, and the slots among
// them that lost pictures leave empty (a player shows the picture before
// there). Their references are gone, so they show an earlier instant moved
// by their own motion, and no turn measured through them is the camera's.
// So does the picture just before such a hole where the stretch that took
// the lost ones began inside it (a key picture among them): it decodes with
// errors, its zeroed tail concealed. And a key picture concealed on its own
// (its bytes hold a stretch of zeros, or, an intra one, it decodes with
// errors), with the pictures decoded from it up to the next key picture:
// nothing is lost, no hole shows, and yet all of them draw on its concealed
// part.
#pragma once

#include <string>
#include <vector>

namespace repair {

// The presentation times of those pictures and slots, in seconds from the
// first picture shown; empty when the file holds no such pictures or does
// not open.
std::vector<double> PicturesAfterLoss(const std::string& utf8_path);

}  // namespace repair
