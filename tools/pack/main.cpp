// vantrel-pack: builds, signs, checks, compares and serves resource packages.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tools/pack/DevServer.h"
#include "tools/pack/PackBuilder.h"
#include "tools/pack/TrustCommands.h"

using namespace vantrel_pack;

namespace {

const char* kUsage =
    "usage: vantrel-pack <command> [options]\n"
    "commands:\n"
    "  build    build a package version from a source folder\n"
    "  keygen   write an Ed25519 key pair for signing manifests\n"
    "  root-create, root-rotate, root-sign, root-verify   the root of trust (keys allowed to sign)\n"
    "  stamp    re-sign a built package's version statement with a new expiry\n"
    "  verify   check a built package's signature file and content files\n"
    "  diff     files and bytes an update between two versions downloads\n"
    "  serve    serve a folder over HTTP for development\n"
    "'vantrel-pack <command> --help' describes a command.\n";

struct Command {
    const char* help;
    std::vector<std::string> required;
    std::vector<std::string> optional;
};

const std::map<std::string, Command> kCommands = {
    {"build",
     {"usage: vantrel-pack build --source DIR --name NAME --version V --out DIR [--key KEY] [--expires 30d]\n"
      "Builds version V of package NAME from the files of DIR (address rules: see docs/PACKAGE_FORMAT.md).\n"
      "OUT keeps its older versions; only new content files are added. With --key the manifest is signed\n"
      "(its signature file <manifest>.sig is written beside it) and the version file is a signed statement\n"
      "that goes stale after --expires (default 30d; renew it with 'vantrel-pack stamp').\n",
      {"--source", "--name", "--version", "--out"},
      {"--key", "--expires"}}},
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
     {"usage: vantrel-pack keygen --out KEY\n"
      "Writes the private key KEY (PEM, mode 600) and the public key KEY.pub (64 hex digits).\n",
      {"--out"},
      {}}},
    {"verify",
     {"usage: vantrel-pack verify --dir DIR --name NAME [--version V] [--pubkey FILE]\n"
      "Checks the manifest of version V (default: the current version) and the size and SHA-256 of every\n"
      "content file; with --pubkey also the signature file beside the manifest. Exits 1 naming the first\n"
      "bad file.\n",
      {"--dir", "--name"},
      {"--version", "--pubkey"}}},
    {"diff",
     {"usage: vantrel-pack diff --dir DIR --name NAME --from A --to B\n"
      "Prints the content files and bytes a device on version A downloads to reach version B.\n",
      {"--dir", "--name", "--from", "--to"},
      {}}},
    {"serve",
     {"usage: vantrel-pack serve --root DIR [--port N] [--boot-reply FILE] [--collect EVENTS]\n"
      "Serves DIR over HTTP on 127.0.0.1 (Range requests supported). GET /boot/<anything> answers FILE.\n"
      "With --collect, POST /collect takes analytics batches and appends each event once (de-duplicated\n"
      "by insert id) to EVENTS as a JSON line.\n"
      "--port 0 picks a free port. The first line printed is 'listening on http://127.0.0.1:PORT'.\n",
      {"--root"},
      {"--port", "--boot-reply", "--collect"}}},
};

std::string Bytes(int64_t n) {
    char buf[64];
    if (n >= (1 << 20)) std::snprintf(buf, sizeof buf, "%lld bytes (%.2f MB)", static_cast<long long>(n), n / 1048576.0);
    else std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(n));
    return buf;
}

// A one-line bar on stderr, drawn only for a terminal.
ProgressFn ProgressBar() {
    if (!isatty(2)) return {};
    return [](int64_t done, int64_t total, const std::string& step) {
        int width = 30;
        int filled = total > 0 ? static_cast<int>(width * done / total) : width;
        std::fprintf(stderr, "\r%-10s [%s%s] %lld/%lld", step.c_str(), std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), static_cast<long long>(done),
                     static_cast<long long>(total));
        if (done >= total) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    };
}

DevServer* g_server = nullptr;
void OnSignal(int) {
    if (g_server) g_server->Stop();
}

int Run(const std::string& name, std::map<std::string, std::string>& a) {
    std::string error;
    if (name == "build") {
        BuildOptions o{a["--source"], a["--name"], a["--version"], a["--out"], a["--key"]};
        if (!ExpiresOption(a, o.expires_seconds, o.expires_seconds, error)) {
            std::fprintf(stderr, "vantrel-pack build: %s\n", error.c_str());
            return 2;
        }
        BuildReport r;
        if (!BuildPackage(o, r, error, ProgressBar())) {
            std::fprintf(stderr, "vantrel-pack build: %s\n", error.c_str());
            return 1;
        }
        std::printf("built %s %s: %d assets, %d content files, %s; new: %d files, %s%s\n", o.name.c_str(),
                    o.version.c_str(), r.assets, r.files, Bytes(r.bytes).c_str(), r.new_files,
                    Bytes(r.new_bytes).c_str(), o.key_path.empty() ? " (unsigned)" : " (signed)");
        return 0;
    }
    if (name == "stamp") return RunStamp(a);
    if (name.rfind("root-", 0) == 0) return RunRoot(name, a);
    if (name == "keygen") {
        if (!GenerateKeyFiles(a["--out"], error)) {
            std::fprintf(stderr, "vantrel-pack keygen: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s and %s.pub\n", a["--out"].c_str(), a["--out"].c_str());
        return 0;
    }
    if (name == "verify") {
        VerifyReport r;
        if (!VerifyPackage(a["--dir"], a["--name"], a["--version"], a["--pubkey"], r, error, ProgressBar())) {
            std::fprintf(stderr, "vantrel-pack verify: %s\n", error.c_str());
            return 1;
        }
        std::printf("ok: %s %s, %d content files, %s, %s\n", a["--name"].c_str(), r.version.c_str(), r.files,
                    Bytes(r.bytes).c_str(),
                    a["--pubkey"].empty() ? (r.signed_manifest ? "signature not checked" : "unsigned")
                                          : "signature valid");
        return 0;
    }
    if (name == "diff") {
        DiffReport r;
        if (!DiffVersions(a["--dir"], a["--name"], a["--from"], a["--to"], r, error)) {
            std::fprintf(stderr, "vantrel-pack diff: %s\n", error.c_str());
            return 1;
        }
        std::printf("update %s -> %s downloads %d files, %s (%d files unchanged)\n", a["--from"].c_str(),
                    a["--to"].c_str(), r.files, Bytes(r.bytes).c_str(), r.unchanged_files);
        return 0;
    }
    // serve
    ServeOptions o;
    o.root = a["--root"];
    o.boot_reply = a["--boot-reply"];
    o.collect_file = a["--collect"];
    if (a.count("--port")) {
        char* end = nullptr;
        long port = std::strtol(a["--port"].c_str(), &end, 10);
        if (!end || *end || port < 0 || port > 65535) {
            std::fprintf(stderr, "vantrel-pack serve: bad port \"%s\"\n", a["--port"].c_str());
            return 2;
        }
        o.port = static_cast<int>(port);
    }
    DevServer server;
    if (!server.Bind(o, error)) {
        std::fprintf(stderr, "vantrel-pack serve: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", server.Port());
    std::fflush(stdout);
    g_server = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server.Run();
    g_server = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    auto it = kCommands.find(argv[1]);
    if (it == kCommands.end()) {
        std::fprintf(stderr, "vantrel-pack: unknown command \"%s\"\n%s", argv[1], kUsage);
        return 2;
    }
    const Command& cmd = it->second;
    std::map<std::string, std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(cmd.help, stdout);
            return 0;
        }
        bool known = false;
        for (auto& list : {cmd.required, cmd.optional})
            for (auto& o : list) known = known || o == opt;
        if (!known) {
            std::fprintf(stderr, "vantrel-pack %s: unknown option \"%s\"\n%s", argv[1], opt.c_str(), cmd.help);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vantrel-pack %s: %s needs a value\n", argv[1], opt.c_str());
            return 2;
        }
        args[opt] = argv[++i];
    }
    for (auto& r : cmd.required)
        if (!args.count(r)) {
            std::fprintf(stderr, "vantrel-pack %s: missing %s\n%s", argv[1], r.c_str(), cmd.help);
            return 2;
        }
    return Run(argv[1], args);
}
