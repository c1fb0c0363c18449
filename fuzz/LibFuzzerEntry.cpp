// The libFuzzer entry of one target; VANTREL_FUZZ_ENTRY names its function.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vantrel_fuzz::VANTREL_FUZZ_ENTRY(data, size);
}
