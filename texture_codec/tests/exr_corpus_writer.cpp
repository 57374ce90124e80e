// Writes every file of the OpenEXR test corpus into the folder named on the command line, for the
// valgrind replay of the loader.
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
  return 0;
}
