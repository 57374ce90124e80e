// Parsing of the block size, the search preset and the options of one ASTCCodec call.
#include "codec_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec_astc_file.h"
#include "codec_operations.h"
#include "codec_settings_report.h"
#include "portability_system.h"

namespace texture_codec {
namespace {

// Maps a preset word, which is argument 5 of a compressing call, to the library preset.
struct preset_name {
  const char* word;
  astcenc_preset preset;
};

constexpr preset_name preset_names[] = {
    {"-fast", ASTCENC_PRE_FAST},
    {"-medium", ASTCENC_PRE_MEDIUM},
    {"-thorough", ASTCENC_PRE_THOROUGH},
    {"-exhaustive", ASTCENC_PRE_EXHAUSTIVE},
};

bool equals(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// A compressing call holds its block size and preset in arguments 4 and 5, so its options begin at
// 6. Every other call begins at 4.
int first_option_index(std::uint32_t operation) {
  return (operation & op_compress) ? 6 : 4;
}

// Two or three unsigned numbers joined by "x", and nothing after them.
bool parse_block_size(const char* text, std::uint32_t& x, std::uint32_t& y, std::uint32_t& z) {
  // scanned_z starts at 1, and %n stores the offset reached after two numbers and after three, so
  // the text must end exactly there. Example: 6x6 gives count 2 and offset 3, the terminator, so
  // the result is 6x6x1. The text 6x6x also gives count 2, but offset 3 holds 'x', so it is
  // refused.
  unsigned int scanned_x = 0, scanned_y = 0, scanned_z = 1;
  int end_of_two = 0, end_of_three = 0;
  const int count = std::sscanf(text, "%ux%u%nx%u%n", &scanned_x, &scanned_y, &end_of_two, &scanned_z, &end_of_three);
  const bool two = count == 2 && text[end_of_two] == '\0';
  const bool three = count == 3 && text[end_of_three] == '\0';
  if (!two && !three) return false;
  x = scanned_x;
  y = scanned_y;
  z = two ? 1 : scanned_z;
  return true;
}

// The option words that set codec flags, wherever they stand; only the word after "-a" is skipped.
std::uint32_t prescan_flags(int argc, const char* const* argv, int first) {
  // Runs before the configuration exists, since astcenc_config_init takes the flags.
  // parse_codec_options later walks the same words again and applies their other effects, such as
  // -a's radius.
  std::uint32_t flags = 0;
  for (int i = first; i < argc; ++i) {
    if (equals(argv[i], "-a")) {
      flags |= ASTCENC_FLG_USE_ALPHA_WEIGHT;
      ++i;
    } else if (equals(argv[i], "-normal")) {
      flags |= ASTCENC_FLG_MAP_NORMAL;
    } else if (equals(argv[i], "-perceptual")) {
      flags |= ASTCENC_FLG_USE_PERCEPTUAL;
    } else if (equals(argv[i], "-mask")) {
      flags |= ASTCENC_FLG_MAP_MASK;
    }
  }
  return flags;
}

void print_bad_block_size(int argc, const char* const* argv, std::uint32_t operation, std::uint32_t block_x,
                          std::uint32_t block_y, std::uint32_t block_z) {
  // A compressing call quotes the block-size text as typed. argc > 4 holds whenever that text was
  // parsed.
  if ((operation & op_compress) && argc > 4) {
    std::printf("ERROR: Block size '%s' is invalid\n", argv[4]);
  } else if (block_z == 1) {
    // A decompression's block size comes from its compressed input, so that is what is quoted.
    std::printf("ERROR: Block size '%ux%u' is invalid\n", block_x, block_y);
  } else {
    std::printf("ERROR: Block size '%ux%ux%u' is invalid\n", block_x, block_y, block_z);
  }
}

// --- options ---

struct option_target {
  // Both destinations of a handler are held by reference, so one handler signature serves
  // front-end options and codec configuration fields alike.
  command_options& options;
  astcenc_config& config;
};

using option_handler = bool (*)(const char* const* arguments, option_target& target);

// Describes one option word: how many following arguments it consumes, the line printed when fewer
// remain, its handler, and whether it is refused outside compression.
struct option_rule {
  const char* name;
  int argument_count;
  const char* missing_arguments_message;
  option_handler apply;  // prints its own line and returns false for a bad argument
  bool compression_only;
};

// The pattern must be exactly four characters, each one of r, g, b, a, 0 or 1, plus z when allow_z
// is set. out is written only after all four pass, so a refused pattern leaves the previous
// swizzle. Example: rrrg passes, while rgb fails the length check.
bool decode_swizzle(const char* pattern, bool allow_z, const char* length_message, const char* channel_message,
                    astcenc_swizzle& out) {
  if (std::strlen(pattern) != 4) {
    std::printf("%s", length_message);
    return false;
  }
  astcenc_swz selectors[4];
  for (int i = 0; i < 4; ++i) {
    switch (pattern[i]) {
      case 'r': selectors[i] = ASTCENC_SWZ_R; break;
      case 'g': selectors[i] = ASTCENC_SWZ_G; break;
      case 'b': selectors[i] = ASTCENC_SWZ_B; break;
      case 'a': selectors[i] = ASTCENC_SWZ_A; break;
      case '0': selectors[i] = ASTCENC_SWZ_0; break;
      case '1': selectors[i] = ASTCENC_SWZ_1; break;
      case 'z':
        if (allow_z) {
          selectors[i] = ASTCENC_SWZ_Z;
          break;
        }
        // Without allow_z, 'z' falls to the default case and is refused like any unknown
        // character.
        [[fallthrough]];
      default:
        std::printf(channel_message, pattern[i]);
        return false;
    }
  }
  out = {selectors[0], selectors[1], selectors[2], selectors[3]};
  return true;
}

// atof and atoi give 0 for text that is not a number, and no error is reported.
float real(const char* text) {
  return static_cast<float>(std::atof(text));
}

// A negative atoi result becomes a large unsigned value through the cast. For example, -1 becomes
// 4294967295.
std::uint32_t integer(const char* text) {
  return static_cast<std::uint32_t>(std::atoi(text));
}

// Handlers of the options that store their one argument into one field.
template <std::uint32_t astcenc_config::*field>
bool store_config_integer(const char* const* arguments, option_target& target) {
  target.config.*field = integer(arguments[0]);
  return true;
}

// Stores the arguments, in order, into the fields.
template <float astcenc_config::*... fields>
bool store_config_reals(const char* const* arguments, option_target& target) {
  // The comma fold runs left to right, so next++ pairs the first argument with the first field,
  // the second argument with the second field, and so on.
  std::size_t next = 0;
  ((target.config.*fields = real(arguments[next++])), ...);
  return true;
}

template <bool command_options::*field>
bool set_option(const char* const*, option_target& target) {
  target.options.*field = true;
  return true;
}

bool ignore_option(const char* const*, option_target&) {
  return true;
}

// Words are matched whole against these rows, and a handler that returns false stops the parse. An
// option given twice is applied twice, so its last value wins.
const option_rule option_rules[] = {
    {"-silent", 0, nullptr, set_option<&command_options::silent>, false},
    {"-v", 6, "ERROR: -v switch with less than 6 arguments\n",
     [](const char* const* a, option_target& t) {
       // For -v the first argument is an integer radius and the next five are reals stored in the
       // listed order, hence a + 1.
       store_config_integer<&astcenc_config::v_rgba_radius>(a, t);
       return store_config_reals<&astcenc_config::v_rgb_power, &astcenc_config::v_rgb_base,
                                 &astcenc_config::v_rgb_mean, &astcenc_config::v_rgb_stdev,
                                 &astcenc_config::v_rgba_mean_stdev_mix>(a + 1, t);
     },
     false},
    {"-va", 4, "ERROR: -va switch with less than 4 arguments\n",
     store_config_reals<&astcenc_config::v_a_power, &astcenc_config::v_a_base, &astcenc_config::v_a_mean,
                        &astcenc_config::v_a_stdev>,
     false},
    {"-cw", 4, "ERROR: -cw switch with less than 4 arguments\n",
     store_config_reals<&astcenc_config::cw_r_weight, &astcenc_config::cw_g_weight, &astcenc_config::cw_b_weight,
                        &astcenc_config::cw_a_weight>,
     false},
    {"-a", 1, "ERROR: -a switch with no argument\n", store_config_integer<&astcenc_config::a_scale_radius>, false},
    {"-b", 1, "ERROR: -b switch with no argument\n", store_config_reals<&astcenc_config::b_deblock_weight>, false},
    {"-esw", 1, "ERROR: -esw switch with no argument\n",
     [](const char* const* a, option_target& t) {
       return decode_swizzle(a[0], false, "ERROR: -esw pattern does not contain 4 characters\n",
                             "ERROR: -esw channel '%c' is not valid\n", t.options.encode_swizzle);
     },
     false},
    {"-dsw", 1, "ERROR: -dsw switch with no argument\n",
     [](const char* const* a, option_target& t) {
       return decode_swizzle(a[0], true, "ERROR: -dsw switch does not contain 4 characters\n",
                             "ERROR: ERROR: -dsw channel '%c' is not valid\n", t.options.decode_swizzle);
     },
     false},
    {"-normal", 0, nullptr,
     [](const char* const*, option_target& t) {
       // -normal overwrites both swizzles, and an -esw or -dsw later on the line overwrites them
       // again, since options apply in order. Encoding sends R to R, G and B, and G to alpha.
       // Decoding reads R and A back and takes the Z selector for the third lane.
       t.options.encode_swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_G};
       t.options.decode_swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_A, ASTCENC_SWZ_Z, ASTCENC_SWZ_1};
       return true;
     },
     false},
    // The flags of these two were set before the configuration was made.
    {"-perceptual", 0, nullptr, ignore_option, false},
    {"-mask", 0, nullptr, ignore_option, false},
    {"-blockmodelimit", 1, "ERROR: -blockmodelimit switch with no argument\n",
     store_config_integer<&astcenc_config::tune_block_mode_limit>, false},
    {"-partitionlimit", 1, "ERROR: -partitionlimit switch with no argument\n",
     store_config_integer<&astcenc_config::tune_partition_limit>, false},
    {"-dblimit", 1, "ERROR: -dblimit switch with no argument\n",
     [](const char* const* a, option_target& t) {
       // Only the LDR profiles take the limit. Under an HDR profile the argument is consumed and
       // ignored.
       if (t.config.profile == ASTCENC_PRF_LDR || t.config.profile == ASTCENC_PRF_LDR_SRGB) {
         t.config.tune_db_limit = real(a[0]);
       }
       return true;
     },
     false},
    {"-partitionearlylimit", 1, "ERROR: -partitionearlylimit switch with no argument\n",
     store_config_reals<&astcenc_config::tune_partition_early_out_limit>, false},
    {"-planecorlimit", 1, "ERROR: -planecorlimit switch with no argument\n",
     store_config_reals<&astcenc_config::tune_two_plane_early_out_limit>, false},
    {"-refinementlimit", 1, "ERROR: -refinementlimit switch with no argument\n",
     store_config_integer<&astcenc_config::tune_refinement_limit>, false},
    {"-j", 1, "ERROR: -j switch with no argument\n",
     [](const char* const* a, option_target& t) {
       // A count of 0 is left for parse_codec_options to replace with the processor count.
       t.options.thread_count = integer(a[0]);
       return true;
     },
     false},
    {"-yflip", 0, nullptr, set_option<&command_options::y_flip>, false},
    {"-mpsnr", 2, "ERROR: -mpsnr switch with less than 2 arguments\n",
     [](const char* const* a, option_target& t) {
       // Equal bounds are allowed and give one exposure. Only a low value above the high value is
       // refused.
       t.options.low_fstop = std::atoi(a[0]);
       t.options.high_fstop = std::atoi(a[1]);
       if (t.options.high_fstop < t.options.low_fstop) {
         std::printf("ERROR: -mpsnr switch <low> is greater than the <high>\n");
         return false;
       }
       return true;
     },
     false},
    {"-array", 1, "ERROR: -array switch with no argument\n",
     [](const char* const* a, option_target& t) {
       unsigned int size = 0;
       // A size of 0 is refused, and so is text from which sscanf reads no number.
       if (std::sscanf(a[0], "%u", &size) != 1 || size == 0) {
         std::printf("ERROR: -array size '%s' is invalid\n", a[0]);
         return false;
       }
       // This reads config.block_z, so parse_block_and_preset must have filled the configuration
       // first. More than one slice needs a 3D block size.
       if (size > 1 && t.config.block_z == 1) {
         std::printf("ERROR: -array with 3D input data for a 2D output format\n");
         return false;
       }
       t.options.array_size = size;
       return true;
     },
     true},
};

// A linear scan by whole word. It returns null for an unknown word, which parse_codec_options
// reports.
const option_rule* find_option_rule(const char* word) {
  for (const option_rule& rule : option_rules) {
    if (equals(rule.name, word)) return &rule;
  }
  return nullptr;
}

}  // namespace

int parse_block_and_preset(int argc, const char* const* argv, astcenc_profile profile, std::uint32_t operation,
                           const compressed_image& source, astcenc_config& config) {
  astcenc_preset preset = ASTCENC_PRE_FAST;
  std::uint32_t block_x = 0, block_y = 0, block_z = 0;
  // Compared for equality, not by bit: the test operation also decompresses but carries
  // op_compress, so it takes its block size and preset from the arguments. Help and version take
  // neither branch, which leaves block size 0x0x0 and the fast preset.
  if (operation == decompress_operation) {
    block_x = source.block_x;
    block_y = source.block_y;
    block_z = source.block_z;
  } else if (operation & op_compress) {
    // argc < 5 means argument 4 is missing. The argc < 6 check below does the same for argument 5.
    if (argc < 5) {
      std::printf("ERROR: Block size must be specified\n");
      return 1;
    }
    if (!parse_block_size(argv[4], block_x, block_y, block_z)) {
      std::printf("ERROR: Block size '%s' is invalid\n", argv[4]);
      return 1;
    }
    if (argc < 6) {
      std::printf("ERROR: Search preset must be specified\n");
      return 1;
    }
    const preset_name* found = nullptr;
    for (const preset_name& name : preset_names) {
      if (equals(name.word, argv[5])) {
        found = &name;
        break;
      }
    }
    if (found == nullptr) {
      std::printf("ERROR: Search preset '%s' is invalid\n", argv[5]);
      return 1;
    }
    preset = found->preset;
  }

  // The flags are scanned from the same first option index that the options pass will use.
  const std::uint32_t flags = prescan_flags(argc, argv, first_option_index(operation));
  const astcenc_error status = astcenc_config_init(profile, block_x, block_y, block_z, preset, flags, config);
  // Each failure prints one line and returns 1. The block-size error quotes the size as the call
  // gave it.
  switch (status) {
    case ASTCENC_SUCCESS:
      return 0;
    case ASTCENC_ERR_BAD_BLOCK_SIZE:
      print_bad_block_size(argc, argv, operation, block_x, block_y, block_z);
      return 1;
    case ASTCENC_ERR_BAD_CPU_ISA:
      std::printf("ERROR: Required SIMD ISA support missing on this CPU\n");
      return 1;
    case ASTCENC_ERR_BAD_CPU_FLOAT:
      std::printf("ERROR: astcenc must not be compiled with -ffast-math\n");
      return 1;
    default:
      std::printf("ERROR: Init config failed with %s\n", astcenc_get_error_string(status));
      return 1;
  }
}

int parse_codec_options(int argc, const char* const* argv, std::uint32_t operation, command_options& options,
                        astcenc_config& config) {
  option_target target{options, config};
  // Each iteration consumes one option word plus its arguments.
  for (int i = first_option_index(operation); i < argc; ++i) {
    const option_rule* rule = find_option_rule(argv[i]);
    if (rule == nullptr) {
      std::printf("ERROR: Argument '%s' not recognized\n", argv[i]);
      return 1;
    }
    if (rule->compression_only && !(operation & op_compress)) {
      std::printf("ERROR: %s switch is only valid for compression\n", rule->name);
      return 1;
    }
    // Example: with argc 8 and -a at index 7, 7 + 1 >= 8, so the radius is missing and the message
    // is printed.
    if (i + rule->argument_count >= argc) {
      std::printf("%s", rule->missing_arguments_message);
      return 1;
    }
    // A handler sees only its own arguments, starting after the option word. A false return means
    // the handler already printed its error line.
    if (!rule->apply(argv + i + 1, target)) return 1;
    i += rule->argument_count;
  }

  // This runs after all options, so both -j 0 and a missing -j become the processor count.
  if (options.thread_count == 0) options.thread_count = portability::logical_processor_count();
  // The report is printed after parsing so that it shows the final configuration and options.
  if ((operation & op_compress) && !options.silent) print_compressor_settings(config, options);
  return 0;
}

}  // namespace texture_codec
