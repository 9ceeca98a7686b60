// AddressSanitizer's settings for the harnesses. Freed blocks wait in a
// quarantine of 256 MB by default; with the picture decoders' blocks of
// several megabytes it fills, and the process's memory would pass the
// fuzzer's limit of 512 MB without any input needing it. 64 MB keeps recent
// blocks poisoned all the same.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
