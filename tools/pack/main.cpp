// vantrel-pack: builds, signs, checks, compares and serves resource packages.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <getopt.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tools/pack/DevServer.h"
#include "tools/pack/PackBuilder.h"
#include "tools/pack/TrustCommands.h"

#ifndef VANTREL_VERSION
// Used when the build does not define the macro. A definition from the build must be a string
// literal, as main prints it with %s.
#define VANTREL_VERSION "0.0.0"
#endif

using namespace vantrel_pack;

namespace {

// Kept by hand, apart from kCommands. A new command needs a line here, an entry in that table and
// a branch in Run.
const char* kUsage =
    "usage: vantrel-pack <command> [options]\n"
    "commands:\n"
    "  build    build a package version from a source folder\n"
    "  keygen   write an Ed25519 key pair for signing manifests\n"
    "  root-create, root-rotate, root-sign, root-verify   the root of trust (keys allowed to sign)\n"
    "  stamp    re-sign a built package's version statement with a new expiry\n"
    "  verify   check a built package's signature file and content files\n"
    "  diff     what an update between two package folders adds, changes and removes\n"
    "  serve    serve a folder over HTTP for development\n"
    "Options take their value as the next argument or after '=' (--out=KEY); a unique prefix of a name\n"
    "will do.\n"
    "'vantrel-pack <command> --help' describes a command; 'vantrel-pack --version' prints the version.\n";

// A command's options by their full names ("--out"): `required` and `optional` take a value,
// `flags` take none. `positionals`: exactly this many plain arguments.
struct Command {
    // Printed as it stands for --help, so it carries its own line breaks, including the last one.
    const char* help;
    std::vector<std::string> required;
    std::vector<std::string> optional;
    // The defaults let a table entry stop after its optional list when it has no flags and no
    // plain arguments.
    std::vector<std::string> flags = {};
    int positionals = 0;
};

using Args = std::map<std::string, std::string>; // "--name" -> value ("" for a flag given)

// Entries are filled by position: help, required, optional, flags, positionals. Option names keep
// their leading "--", because ParseCommand cuts off two characters for getopt and the Run
// functions look values up by the full name. ParseCommand also holds pointers into these strings
// while it works.
const std::map<std::string, Command> kCommands = {
    {"build",
     {"usage: vantrel-pack build --source DIR --name NAME --version V --out DIR [--key KEY] [--expires 30d]\n"
      "                         [--allow-internal-links] [--allow-older]\n"
      "Builds version V of package NAME from the files of DIR (address rules: see docs/PACKAGE_FORMAT.md).\n"
      "OUT keeps its older versions; only new content files are added. With --key the manifest is signed\n"
      "(its signature file <manifest>.sig is written beside it) and the version file is a signed statement\n"
      "that goes stale after --expires (default 30d; renew it with 'vantrel-pack stamp').\n"
      "A symbolic link in DIR is refused; with --allow-internal-links a link to a file inside DIR is packed\n"
      "under the link's own path. The version file of OUT is not moved to an older version unless\n"
      "--allow-older is given. An empty DIR is built with a warning. On a terminal a progress bar is drawn.\n",
      {"--source", "--name", "--version", "--out"},
      {"--key", "--expires"},
      {"--allow-internal-links", "--allow-older"}}},
    {"root-create",
     {"usage: vantrel-pack root-create --keys A.pub,B.pub --out FILE [--version 1] [--threshold 1]\n"
      "Writes an unsigned root of trust listing the keys; sign it with root-sign by a threshold of them.\n",
      {"--keys", "--out"},
      {"--version", "--threshold"}}},
    {"root-rotate",
     {"usage: vantrel-pack root-rotate --from OLD --keys A.pub,B.pub --out FILE [--threshold 1]\n"
      "Writes the next root after OLD, unsigned. It needs root-sign by a threshold of OLD's keys and of its own;\n"
      "publish it as root_<N>.json beside the packages.\n",
      {"--from", "--keys", "--out"},
      {"--threshold"}}},
    {"root-sign",
     {"usage: vantrel-pack root-sign --file FILE --key KEY\n"
      "Adds KEY's signature to the root file.\n",
      {"--file", "--key"},
      {}}},
    {"root-verify",
     {"usage: vantrel-pack root-verify --chain root_1.json,root_2.json,...\n"
      "Checks the chain as a device follows it.\n",
      {"--chain"},
      {}}},
    {"stamp",
     {"usage: vantrel-pack stamp --dir DIR --name NAME --key KEY [--version V] [--expires 7d] [--downgrade yes]\n"
      "Re-signs the version file of package NAME in DIR, naming version V (default: the current one) and\n"
      "its manifest, valid for --expires (d, h, m or s; default 7d). Nothing is rebuilt. --downgrade yes\n"
      "lets devices that installed a higher version come back to V.\n",
      {"--dir", "--name", "--key"},
      {"--version", "--expires", "--downgrade"}}},
    {"keygen",
     {"usage: vantrel-pack keygen --out KEY [--force]\n"
      "Writes the private key KEY (PEM, created with mode 600) and the public key KEY.pub (64 hex digits).\n"
      "Refuses when KEY or KEY.pub exists; --force replaces both.\n",
      {"--out"},
      {},
      {"--force"}}},
    {"verify",
     {"usage: vantrel-pack verify --dir DIR --name NAME [--version V] [--pubkey FILE]\n"
      "Checks the manifest of version V (default: the current version) and the size and SHA-256 of every\n"
      "content file; with --pubkey also the signature file beside the manifest. Exits 1 listing every\n"
      "bad file.\n",
      {"--dir", "--name"},
      {"--version", "--pubkey"}}},
    {"diff",
     {"usage: vantrel-pack diff OLD NEW --name NAME [--from A] [--to B] [--json]\n"
      "Compares package NAME in folder OLD (version A, default its current one) with folder NEW (version\n"
      "B, default its current one): prints every address added, changed and removed with its size, then\n"
      "the total a device on A downloads to reach B. --json prints the same as one JSON object.\n",
      {"--name"},
      {"--from", "--to"},
      {"--json"},
      2}},
    {"serve",
     {"usage: vantrel-pack serve --root DIR [--port N] [--boot-reply FILE] [--collect EVENTS] [--quiet]\n"
      "Serves DIR over HTTP on 127.0.0.1, streaming files from disk (single Range requests supported).\n"
      "Paths that resolve outside DIR (through a link) are refused. GET /boot/<anything> answers FILE.\n"
      "With --collect, POST /collect takes analytics batches and appends each event once (de-duplicated\n"
      "by insert id) to EVENTS as a JSON line. Each request is logged on stderr unless --quiet.\n"
      "--port 0 picks a free port; a port in use is an error. The first line printed is\n"
      "'listening on http://127.0.0.1:PORT'.\n",
      {"--root"},
      {"--port", "--boot-reply", "--collect"},
      {"--quiet"}}},
};

// getopt_long, the same parser vantrel-player uses: "--name value", "--name=value", unique prefixes.
// Exit status 2 and one line naming the fault on bad usage.
bool ParseCommand(const std::string& name, const Command& cmd, int argc, char** argv, Args& args,
                  std::vector<std::string>& positionals, bool& help) {
    // Values from 1000 up can't collide with the character codes getopt returns, such as 'h', ':'
    // and '?'. For keygen, --out becomes 1000 and --force becomes 1001.
    std::vector<const std::string*> names; // index: getopt's value - 1000
    std::vector<option> longopts;
    for (const auto* list : {&cmd.required, &cmd.optional, &cmd.flags})
        for (const std::string& o : *list) {
            // getopt wants names without dashes, hence the + 2. The address of the list tells
            // flags from options with a value. names.size() is read before the push below, so the
            // number matches the index the name is about to get.
            longopts.push_back({o.c_str() + 2, list == &cmd.flags ? no_argument : required_argument, nullptr,
                                static_cast<int>(1000 + names.size())});
            names.push_back(&o);
        }
    longopts.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long is given no length; this zeroed entry marks the end of the array.
    longopts.push_back({nullptr, 0, nullptr, 0});
    auto is_flag = [&](const std::string* o) {
        return std::find(cmd.flags.begin(), cmd.flags.end(), *o) != cmd.flags.end();
    };
    const std::string who = "vantrel-pack " + name;
    // Silences getopt's own messages, so a fault is reported once, in the wording below.
    opterr = 0;
    optind = 0; // a full restart of the parser's state
    int c;
    // The leading ':' makes a missing value come back as ':' instead of '?', which lets the two
    // faults have different messages. GNU getopt by default moves plain arguments behind the
    // options, so the folders of diff may stand before --name.
    while ((c = getopt_long(argc, argv, ":h", longopts.data(), nullptr)) != -1) {
        // Returns before the checks on plain arguments and required options, so "build --help"
        // works with nothing else given. A fault in an option standing before --help is still
        // reported first.
        if (c == 'h') {
            help = true;
            return true;
        }
        if (c >= 1000) {
            const std::string* o = names[static_cast<size_t>(c - 1000)];
            // A repeated option keeps its last value. A flag is stored as an empty string, so its
            // presence has to be tested with count and not by its value.
            args[*o] = is_flag(o) ? "" : optarg;
            continue;
        }
        // optind has already moved past a refused long option, so the one before it is the
        // argument to name in the message.
        const char* bad = argv[optind - 1];
        // Three faults are told apart. ':' is a missing value. Otherwise, optopt at 1000 or above
        // means a known flag was given a value, as in --force=1. The rest are unknown names and
        // ambiguous prefixes, such as --allow for build, which fits two flags.
        if (c == ':') std::fprintf(stderr, "%s: %s needs a value (see --help)\n", who.c_str(), bad);
        else if (optopt >= 1000)
            std::fprintf(stderr, "%s: %s takes no value (see --help)\n", who.c_str(),
                         names[static_cast<size_t>(optopt - 1000)]->c_str());
        else std::fprintf(stderr, "%s: unknown option '%s' (see --help)\n", who.c_str(), bad);
        return false;
    }
    // Once the loop has ended, optind is the index of the first plain argument.
    for (int i = optind; i < argc; ++i) positionals.push_back(argv[i]);
    if (static_cast<int>(positionals.size()) != cmd.positionals) {
        // With none expected, a mismatch means at least one was given, so positionals[0] exists.
        if (cmd.positionals == 0)
            std::fprintf(stderr, "%s: unexpected argument '%s' (see --help)\n", who.c_str(), positionals[0].c_str());
        else
            std::fprintf(stderr, "%s: needs %d folders, got %zu (see --help)\n", who.c_str(), cmd.positionals,
                         positionals.size());
        return false;
    }
    // Tests presence, not content: "--out=" counts as given, with an empty value.
    for (const std::string& o : cmd.required)
        if (!args.count(o)) {
            std::fprintf(stderr, "%s: %s is required (see --help)\n", who.c_str(), o.c_str());
            return false;
        }
    return true;
}

std::string Bytes(int64_t n) {
    char buf[64];
    // From 1048576 bytes up, the size in MB is added: 1572864 gives "1572864 bytes (1.50 MB)",
    // while 1048575 stays a plain byte count.
    if (n >= (1 << 20)) std::snprintf(buf, sizeof buf, "%lld bytes (%.2f MB)", static_cast<long long>(n), n / 1048576.0);
    else std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(n));
    return buf;
}

// A one-line bar on stderr, drawn only for a terminal (never into a log or a pipe).
ProgressFn ProgressBar() {
    // Off a terminal the caller gets an empty ProgressFn, not a function that does nothing, so the
    // code that reports progress has to allow for that.
    if (!isatty(2)) return {};
    return [](int64_t done, int64_t total, const std::string& step) {
        int width = 30;
        // 50 of 200 gives 30 * 50 / 200 = 7 filled cells and 23 blank ones. A total of 0 draws a
        // full bar. `done` must stay between 0 and `total`, because width - filled is used as a
        // string length below.
        int filled = total > 0 ? static_cast<int>(width * done / total) : width;
        // The carriage return redraws the bar over the previous one. The line is ended only when
        // `done` reaches `total`, so that later output starts on a fresh line.
        std::fprintf(stderr, "\r%-10s [%s%s] %lld/%lld", step.c_str(), std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), static_cast<long long>(done),
                     static_cast<long long>(total));
        if (done >= total) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    };
}

// A signal handler receives no context of its own, so the running server is reached through this
// global. It is null except while RunServe is serving.
DevServer* g_server = nullptr;
// Stop is called in signal context, so it must keep to what is allowed inside a signal handler.
void OnSignal(int) {
    if (g_server) g_server->Stop();
}

int RunBuild(Args& a) {
    // Filled by position, so the order must match the first fields of BuildOptions; these are
    // strings, and a swap would still compile. A missing --key becomes an empty path, which the
    // summary below reports as unsigned.
    BuildOptions o{a["--source"], a["--name"], a["--version"], a["--out"], a["--key"]};
    if (auto expires = ExpiresOption(a, o.expires_seconds); !expires) {
        std::fprintf(stderr, "vantrel-pack build: %s\n", expires.error().message.c_str());
        return 2;
    } else {
        o.expires_seconds = *expires;
    }
    o.allow_internal_links = a.count("--allow-internal-links") > 0;
    o.allow_older = a.count("--allow-older") > 0;
    BuildReport r;
    if (auto built = BuildPackage(o, r, ProgressBar()); !built) {
        std::fprintf(stderr, "vantrel-pack build: %s\n", built.error().message.c_str());
        return 1;
    }
    // Warnings go to stderr and leave the exit code at 0, so stdout holds just the summary line.
    for (const auto& w : r.warnings) std::fprintf(stderr, "vantrel-pack build: warning: %s\n", w.c_str());
    std::printf("built %s %s: %d assets, %d content files, %s; new: %d files, %s%s\n", o.name.c_str(),
                o.version.c_str(), r.assets, r.files, Bytes(r.bytes).c_str(), r.new_files,
                Bytes(r.new_bytes).c_str(), o.key_path.empty() ? " (unsigned)" : " (signed)");
    return 0;
}

int RunKeygen(Args& a) {
    // Whether existing files may be replaced is decided inside GenerateKeyFiles; here the flag is
    // only passed on.
    if (auto made = GenerateKeyFiles(a["--out"], a.count("--force") > 0); !made) {
        std::fprintf(stderr, "vantrel-pack keygen: %s\n", made.error().message.c_str());
        return 1;
    }
    std::printf("wrote the private key %s (mode 600; keep it secret) and the public key %s.pub\n",
                a["--out"].c_str(), a["--out"].c_str());
    return 0;
}

int RunVerify(Args& a) {
    VerifyReport r;
    // Missing --version and --pubkey are passed as empty strings. The report is read after a
    // failure too, since it holds the list of bad files.
    if (auto verified = VerifyPackage(a["--dir"], a["--name"], a["--version"], a["--pubkey"], r, ProgressBar());
        !verified) {
        // No bad files means the check failed for another reason, so the error itself is printed.
        // Otherwise the list replaces it.
        if (r.bad_files.empty()) {
            std::fprintf(stderr, "vantrel-pack verify: %s\n", verified.error().message.c_str());
        } else {
            for (const auto& line : r.bad_files) std::fprintf(stderr, "vantrel-pack verify: %s\n", line.c_str());
            // The total is the bad files plus r.files, which therefore has to count the good ones
            // alone: 2 bad and 8 good print as "2 of 10".
            std::fprintf(stderr, "vantrel-pack verify: %zu of %zu content files are bad\n", r.bad_files.size(),
                         r.bad_files.size() + static_cast<size_t>(r.files));
        }
        return 1;
    }
    // "signature valid" can be printed because a --pubkey run gets here only when VerifyPackage
    // succeeded. Without a key, the text tells a signed manifest that was not checked from an
    // unsigned one. The version comes from the report, as --version may have been left out.
    std::printf("ok: %s %s, %d content files, %s, %s\n", a["--name"].c_str(), r.version.c_str(), r.files,
                Bytes(r.bytes).c_str(),
                a["--pubkey"].empty() ? (r.signed_manifest ? "signature not checked" : "unsigned") : "signature valid");
    return 0;
}

int RunDiff(Args& a, const std::vector<std::string>& dirs) {
    DiffReport r;
    // ParseCommand has already insisted on exactly two folders for diff, so both indexes exist.
    // The first is the old side, the second the new.
    if (auto diffed = DiffPackages(dirs[0], a["--from"], dirs[1], a["--to"], a["--name"], r); !diffed) {
        std::fprintf(stderr, "vantrel-pack diff: %s\n", diffed.error().message.c_str());
        return 1;
    }
    int added = 0, changed = 0, removed = 0;
    // The three counters have the same type, so the nested conditional yields the chosen variable
    // itself and ++ changes it in place.
    for (const auto& e : r.entries)
        (e.kind == DiffEntry::Kind::Added ? added : e.kind == DiffEntry::Kind::Changed ? changed : removed)++;
    if (a.count("--json")) {
        // The three lists are created as empty arrays, so a reader finds [] and not a missing key
        // when nothing falls under one of them.
        nlohmann::json j = {{"package", a["--name"]},
                            {"from", {{"dir", dirs[0]}, {"version", r.from_version}}},
                            {"to", {{"dir", dirs[1]}, {"version", r.to_version}}},
                            {"added", nlohmann::json::array()},
                            {"changed", nlohmann::json::array()},
                            {"removed", nlohmann::json::array()},
                            {"download", {{"files", r.files}, {"bytes", r.bytes}}},
                            {"unchanged_files", r.unchanged_files}};
        for (const auto& e : r.entries) {
            if (e.kind == DiffEntry::Kind::Added) j["added"].push_back({{"address", e.address}, {"size", e.new_size}});
            else if (e.kind == DiffEntry::Kind::Removed)
                j["removed"].push_back({{"address", e.address}, {"size", e.old_size}});
            else
                j["changed"].push_back({{"address", e.address}, {"old_size", e.old_size}, {"new_size", e.new_size}});
        }
        std::printf("%s\n", j.dump(2).c_str());
        // Returns before the text report, so stdout holds a single JSON object.
        return 0;
    }
    std::printf("%s %s (%s) -> %s (%s)\n", a["--name"].c_str(), r.from_version.c_str(), dirs[0].c_str(),
                r.to_version.c_str(), dirs[1].c_str());
    for (const auto& e : r.entries) {
        if (e.kind == DiffEntry::Kind::Added)
            std::printf("  added    %s  %s\n", e.address.c_str(), Bytes(e.new_size).c_str());
        else if (e.kind == DiffEntry::Kind::Removed)
            std::printf("  removed  %s  %s\n", e.address.c_str(), Bytes(e.old_size).c_str());
        else
            std::printf("  changed  %s  %s -> %s\n", e.address.c_str(), Bytes(e.old_size).c_str(),
                        Bytes(e.new_size).c_str());
    }
    // The first three numbers count the entries listed above; the download and unchanged figures
    // are taken from the report as DiffPackages filled it.
    std::printf("total: %d added, %d changed, %d removed; the update downloads %d files, %s (%d files unchanged)\n",
                added, changed, removed, r.files, Bytes(r.bytes).c_str(), r.unchanged_files);
    return 0;
}

int RunServe(Args& a) {
    std::string error;
    ServeOptions o;
    o.root = a["--root"];
    o.boot_reply = a["--boot-reply"];
    o.collect_file = a["--collect"];
    o.quiet = a.count("--quiet") > 0;
    // Without --port, the default in ServeOptions applies.
    if (a.count("--port")) {
        char* end = nullptr;
        long port = std::strtol(a["--port"].c_str(), &end, 10);
        // `*end` catches trailing text such as "80x". The empty value needs its own test, because
        // strtol turns it into 0, which would pass as a request for a free port. A number too
        // large for long comes back as LONG_MAX and fails the upper limit.
        if (a["--port"].empty() || !end || *end || port < 0 || port > 65535) {
            std::fprintf(stderr, "vantrel-pack serve: bad port \"%s\" (0 to 65535)\n", a["--port"].c_str());
            return 2;
        }
        o.port = static_cast<int>(port);
    }
    DevServer server;
    if (auto bound = server.Bind(o); !bound) {
        std::fprintf(stderr, "vantrel-pack serve: %s\n", bound.error().message.c_str());
        return 1;
    }
    // Printed after Bind, because with --port 0 the real port is known only then.
    std::printf("listening on http://127.0.0.1:%d\n", server.Port());
    // stdout is normally block-buffered into a pipe, so without this flush a script waiting for
    // the line might not see it while the server runs.
    std::fflush(stdout);
    // Set before the handlers are installed, so a signal that reaches OnSignal finds the server.
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server.Run();
    // Cleared before `server` is destroyed on return. The handlers stay installed, and a late
    // signal then finds null and does nothing.
    g_server = nullptr;
    return 0;
}

// The name has already been found in kCommands. Whatever matches no test falls through to serve,
// so a new command without its own line here would start the server.
int Run(const std::string& name, Args& a, const std::vector<std::string>& positionals) {
    if (name == "build") return RunBuild(a);
    if (name == "stamp") return RunStamp(a);
    // rfind with position 0 can match only at the start, which makes this a prefix test. RunRoot
    // tells the root commands apart itself.
    if (name.rfind("root-", 0) == 0) return RunRoot(name, a);
    if (name == "keygen") return RunKeygen(a);
    if (name == "verify") return RunVerify(a);
    if (name == "diff") return RunDiff(a, positionals);
    return RunServe(a);
}

} // namespace

int main(int argc, char** argv) {
    // Help that was asked for goes to stdout with exit code 0; a call without arguments gets the
    // same text on stderr with exit code 2.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // Looked for only in first place. After a command name, --version is that command's own
    // option, as in "build --version V".
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("vantrel-pack %s\n", VANTREL_VERSION);
        return 0;
    }
    const std::string name = argv[1];
    auto it = kCommands.find(name);
    if (it == kCommands.end()) {
        std::fprintf(stderr, "vantrel-pack: unknown command \"%s\"\n%s", argv[1], kUsage);
        return 2;
    }
    Args args;
    std::vector<std::string> positionals;
    bool help = false;
    // Shifting by one puts the command name where getopt expects the program name, which it skips.
    if (!ParseCommand(name, it->second, argc - 1, argv + 1, args, positionals, help)) return 2;
    // ParseCommand also returns true for --help, with required options possibly missing, so this
    // test must come before Run.
    if (help) {
        std::fputs(it->second.help, stdout);
        return 0;
    }
    return Run(name, args, positionals);
}
