// ASTCCodec: runs one codec command given as a command-line argument vector (entry 0 is ignored).
#pragma once

extern "C" __attribute__((visibility("default"))) int ASTCCodec(int argc, char** argv);
