// Writes every file of the OpenEXR test corpus into the folder named on the command line, for the
// valgrind replays of the loader, and a tall picture of many chunks, which keeps several threads
// decoding at once.
#include <cstdio>
#include <filesystem>

#include "exr_corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: exr_corpus_writer FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  for (const codec_test::exr_corpus_file& file : codec_test::exr_corpus()) {
    codec_test::write_exr((folder / (file.kind + ".exr")).string(), file);
  }
  codec_test::write_flat_exr((folder / "flat_16x4096.exr").string(), 16, 4096);
  return 0;
}
