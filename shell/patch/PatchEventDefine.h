#pragma once
// What the patch states report: status texts, files found, download progress
// and failures. Received by the patch window. Each SendEventMessage builds a
// new message and sends it synchronously on the event bus.

#include <cstdint>
#include <string>

#include "engine/assets/ResourceDownloader.h"
#include "engine/events/IEventMessage.h"

class PatchEventDefine {
public:
    // The failures below carry their cause beside the box's fixed text: the
    // failing step's error, naming the file and what went wrong (empty when
    // the sender gave none).
    class FailureMessage : public engine::events::IEventMessage {
    public:
        std::string Cause;
    };

    class InitializeFailed : public FailureMessage {
    public:
        static void SendEventMessage();
        static void SendEventMessage(std::string cause);
    };

    class PatchStepsChange : public engine::events::IEventMessage {
    public:
        std::string Tips;
        static void SendEventMessage(std::string tips);
    };

    class FoundUpdateFiles : public engine::events::IEventMessage {
    public:
        int32_t TotalCount = 0;
        int64_t TotalSizeBytes = 0;
        static void SendEventMessage(int32_t totalCount, int64_t totalSizeBytes);
    };

    // Copies counts and bytes of the downloader's record; its package name and
    // progress fraction are left out.
    class DownloadUpdate : public engine::events::IEventMessage {
    public:
        int32_t TotalDownloadCount = 0;
        int32_t CurrentDownloadCount = 0;
        int64_t TotalDownloadSizeBytes = 0;
        int64_t CurrentDownloadSizeBytes = 0;
        static void SendEventMessage(const engine::assets::DownloadUpdateData& updateData);
    };

    class LocalPackageVersionRequestFailed : public FailureMessage {
    public:
        static void SendEventMessage();
        static void SendEventMessage(std::string cause);
    };

    class RemotePackageVersionRequestFailed : public FailureMessage {
    public:
        static void SendEventMessage();
        static void SendEventMessage(std::string cause);
    };

    class LoadLocalPackageManifestFailed : public FailureMessage {
    public:
        static void SendEventMessage();
        static void SendEventMessage(std::string cause);
    };

    class PackageManifestUpdateFailed : public FailureMessage {
    public:
        static void SendEventMessage();
        static void SendEventMessage(std::string cause);
    };

    // Copies the file name and the error text of the downloader's record.
    // Its Cause is "<file>: <error>".
    class WebFileDownloadFailed : public FailureMessage {
    public:
        std::string FileName;
        std::string Error;
        static void SendEventMessage(const engine::assets::DownloadErrorData& errorData);
    };
};
