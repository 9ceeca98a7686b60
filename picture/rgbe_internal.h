// Codec internals, shared by the reader and the writer and by their tests.
#pragma once

#include <cstddef>
#include <cstdio>

enum rgbe_error_codes {
  rgbe_read_error = 0,
  rgbe_write_error = 1,
  rgbe_format_error = 2,
  rgbe_memory_error = 3,
};

// Reports on standard error and returns -1. Codes 0 and 1 add the system's
// reason (errno); code 2 prints "RGBE bad file format: <msg>", others
// "RGBE error: <msg>".
int rgbe_error(int code, const char* msg);

void float2rgbe(unsigned char rgbe[4], float red, float green, float blue);
void rgbe2float(float* red, float* green, float* blue, const unsigned char rgbe[4]);

// float2rgbe over count pixels (float triples), the bytes of pixel i going to
// r[i], g[i], b[i] and e[i]: the four planes of an encoded scanline.
void float2rgbe_planes(const float* data, int count, unsigned char* r, unsigned char* g, unsigned char* b,
                       unsigned char* e);

// rgbe2float over count pixels whose bytes lie in four planes, into float
// triples.
void rgbe2float_planes(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                       const unsigned char* e, int count, float* data);

// One plane of numbytes bytes as run and literal packets.
int RGBE_WriteBytes_RLE(FILE* fp, const unsigned char* data, int numbytes);

// Room that rgbe_encode_plane needs for a plane of numbytes bytes.
inline size_t rgbe_plane_bound(int numbytes) {
  return numbytes > 0 ? static_cast<size_t>(numbytes) + static_cast<size_t>(numbytes) / 128 + 2 : 0;
}

// The packets of RGBE_WriteBytes_RLE, stored at out (rgbe_plane_bound bytes
// of room); returns the number of bytes stored.
size_t rgbe_encode_plane(const unsigned char* data, int numbytes, unsigned char* out);
