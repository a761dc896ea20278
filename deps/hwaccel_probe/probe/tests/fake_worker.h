// A scripted stand-in for the probe worker, run by the test binary's main.
#pragma once

namespace probe_test {

// argv: exe "HwaccelProbe" attempt sessionDir [script]
int RunFakeWorker(int argc, char** argv);
// argv: exe "ListFds" outputFile: writes the open descriptors, one a line.
int ListFds(int argc, char** argv);

}  // namespace probe_test
