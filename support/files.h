// An owned C stream: closed when it goes out of scope. Where a close must be
// checked (an output), release the stream and close it by hand.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;
