/*
 * Holds the --help text in sections and prints them in a fixed order. USAGE has external linkage
 * because the same usage line opens the help and accompanies each refusal of a command line. The
 * other sections are internal constants that each end in a newline. CONFIG_OPTIONS_HELP comes from
 * the configuration block's header and is printed between the folder options and the authenticity
 * options.
 */
#include "help_text.h"

#include "config_block.h"

namespace mksfx {

// A single line with no trailing newline, so each place that prints it adds its own. The forms
// after each 'or' are the other ways the builder is run, each taking only the options shown beside
// it.
const char* const USAGE =
    "usage: tavro-mksfx [--small | --stub FILE] [--split SIZE] [folder options] "
    "[configuration options] [authenticity options] [signing options] ARCHIVE.zip|FOLDER OUTPUT, "
    "or tavro-mksfx [--quiet] --list FILE, or tavro-mksfx --verify FILE [--key PUBKEY], "
    "or tavro-mksfx --new-key NAME, or tavro-mksfx --help";

namespace {

// The three ways of choosing the stub. Continuation text lines up at the description column, so
// the sections read as two columns, and a new option must keep that indentation.
constexpr const char* STUB_HELP =
    "the stub that goes in front of the archive:\n"
    "  (default)         tavro-sfx-static, the portable stub: linked statically, it runs on any x86-64 Linux\n"
    "  --small           tavro-sfx, the small stub: needs glibc 2.34 or newer on the machine that runs the file\n"
    "  --stub FILE       any other stub (example: --stub build/tavro-sfx)\n";
// Options that hold for every form. The --split size takes a k, m or g suffix and at most 4g, and
// the stub's bytes count toward part 1.
constexpr const char* OPTIONS_HELP =
    "options may stand in any order, before or among the operands; '--' ends them\n"
    "  --help            this text\n"
    "  --list FILE       show what a self-extracting file holds: the stub's version, the configuration block,\n"
    "                    the split parts, the authenticity texts, the entries and totals (example: --list app-setup)\n"
    "  --split SIZE      cut the archive into parts of at most SIZE (64k, 50m, 2g; at most 4g), part 1 counting\n"
    "                    the stub: OUTPUT, then OUTPUT.z02 ... and OUTPUT.zip beside it. An ARCHIVE that is\n"
    "                    the last part of a zip -s set (NAME.zip beside NAME.z01 ...) makes such a set too.\n";
// Packing a FOLDER and the option words the made file stores by default. The escapes '\\' and '\"'
// print as a single backslash and a double quote in the list of refused characters.
constexpr const char* FOLDER_OPTIONS_HELP =
    "a FOLDER is packed itself: its files and directories, sorted by name, with their permissions and times\n"
    "(example: tavro-mksfx --run '%0install.sh' app/ app-setup)\n"
    "  --level N         deflate level 0 to 12 (default 6; 0 stores; 10 to 12 are slow for a little less;\n"
    "                    example: --level 9)\n"
    "  --follow          pack what symbolic links point to (without it, a link is refused; example: --follow)\n"
    "  --links           pack symbolic links as links, made again by a run with -links (example: --links)\n"
    "  --mtime SECONDS   every entry's time, in seconds since 1970 UTC (default: $SOURCE_DATE_EPOCH when set,\n"
    "                    else each file's own; example: --mtime 1700000000)\n"
    "  --threads N       compress on N threads (default: every core for folders of 4 MiB or more); the output\n"
    "                    is the same whatever N (example: --threads 1)\n"
    "  --quiet           no progress line (it is shown only when standard error is a terminal; example: --quiet)\n"
    "by default the made file, run with no option, installs the folder: it stores the option words\n"
    "'-directories -times=modify', then '-links' when links were packed, then 'NAME/' for the folder's own name\n"
    "(a target directory on the run's command line replaces it)\n"
    "  --target NAME     extract into NAME/ instead ('.' for the directory the file is run in; example: --target app)\n"
    "  --no-default-options  store no option words (a run without options then extracts here, without folders)\n"
    "names the extractor would not make as they are are refused: ':', '\\', '\"', '*', '<', '>', '?', '|' or a\n"
    "control character in a name, and with --links a link to an absolute path, out of the folder or through\n"
    "another of its links\n";
// The integrity record, signing and --verify. In the default trusted comment, '<tab>' is written
// out as text to stand for the tab character, and the 246-byte limit is stated here for the user.
constexpr const char* TRUST_OPTIONS_HELP =
    "integrity record and signature: every file made carries a record of its length and a BLAKE2b-512 seal at\n"
    "the end of its archive comment, which the made file checks before it extracts (a file cut short, changed or\n"
    "lengthened is refused); a signed file also ends with a minisign signature that stock minisign verifies\n"
    "  --no-integrity    no record (for byte comparisons, and for files that are changed after the build)\n"
    "  --sign KEYFILE    sign with a minisign secret key (minisign -G, or --new-key; example: --sign release.key)\n"
    "  --sign-comment TEXT  the trusted comment signed with the file (at most 246 bytes, no control character\n"
    "                    but the tab; default: timestamp:SECONDS<tab>file:OUTPUT<tab>hashed, as minisign writes,\n"
    "                    the seconds from $SOURCE_DATE_EPOCH when set)\n"
    "  --sign-password-file FILE  the password of an encrypted key, its first line (default: asked on the\n"
    "                    terminal, without echo)\n"
    "  --new-key NAME    write a new key pair: NAME.pub (public) and NAME.key (secret, unencrypted, mode 0600);\n"
    "                    neither is ever written over\n"
    "  --verify FILE     check a made file (a split set by its program file) against its record and signature;\n"
    "                    exit status 0 only when it is sound\n"
    "  --key PUBKEY      with --verify: the file must be signed by this minisign public key, given as its Base64\n"
    "                    line or as the path of its .pub file (example: --key publisher.pub)\n";
// Every pairing of options, allowed and refused, in one place so that a user can read them
// together rather than option by option.
constexpr const char* TOGETHER_HELP =
    "options that go together, and those refused together:\n"
    "  --list goes with --quiet alone; --help shows this whatever else is given\n"
    "  --small and --stub are refused together, as are --follow and --links\n"
    "  --level, --mtime, --threads, --follow, --links and --target belong to a FOLDER; --no-default-options\n"
    "  goes with either form (an ARCHIVE stores no option words unless --default-options gives them)\n"
    "  --default-options replaces the defaults of a FOLDER and is refused with --target and --no-default-options\n"
    "  --run-unattended needs --run; --authenticity-note and --serial need --authenticity\n"
    "  --sign-comment and --sign-password-file need --sign; --no-integrity is refused with --sign\n"
    "  --verify goes with --key and --quiet alone; --new-key with --quiet alone; --key needs --verify\n";
// The serial's range of 0 to 4294967295 is that of an unsigned 32-bit number.
constexpr const char* AUTHENTICITY_OPTIONS_HELP =
    "authenticity marks (every entry is marked and one record is added to the central directory):\n"
    "  --authenticity TEXT         the text shown when the archive verifies (example: 'ACME Tools 4.2')\n"
    "  --authenticity-note TEXT    a second text shown after it\n"
    "  --serial N                  the serial number, 0 to 4294967295 (default: derived from the directory)\n";

}  // namespace

// Each section is passed as a %s argument, never as the format, so a '%' inside one, as in
// '%0install.sh', prints as it stands. The order of the arguments sets the order of the sections:
// stub, general options, folder, configuration, authenticity, signing, then pairings.
void printHelp(std::FILE* out) {
    std::fprintf(out, "%s\n%s%s%s%s%s%s%s", USAGE, STUB_HELP, OPTIONS_HELP, FOLDER_OPTIONS_HELP, CONFIG_OPTIONS_HELP,
                 AUTHENTICITY_OPTIONS_HELP, TRUST_OPTIONS_HELP, TOGETHER_HELP);
}

}  // namespace mksfx
