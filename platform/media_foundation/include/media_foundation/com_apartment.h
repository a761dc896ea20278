// The calling thread's membership of the multithreaded COM apartment.
#pragma once

#include "media_foundation/mf_transform.h"

namespace media_foundation {

// Enter() joins the apartment (CoInitializeEx with COINIT_MULTITHREADED);
// the destructor leaves it (CoUninitialize) once, and only when joining
// succeeded.
class ComApartment {
 public:
  ComApartment() = default;
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  HRESULT Enter();

 private:
  bool joined_ = false;
};

// Tests script what joining answers and count how often the apartment is left.
void SetComInitializeResultForTesting(HRESULT result);
int ComUninitializeCountForTesting();

}  // namespace media_foundation
