// Loads the module that reads films and coded audio the first time a file
// needs it. The programs find it through their run path: the build folder,
// or their own folder once installed. A program that has the module built
// into itself (the fuzzer) uses that copy.
#include <dlfcn.h>

#include <mutex>

#include "base/errors.h"
#include "io/media_file.h"

namespace {

// The module, loaded on the first call; a failure names `fileName`, the file
// that needed it.
const MediaModule& LoadedModule(const std::string& fileName) {
    static std::mutex loading;
    static const MediaModule* module = nullptr;
    const std::lock_guard<std::mutex> lock(loading);
    if (module != nullptr) return *module;
    using Entry = const MediaModule* (*)();
    void* entry = dlsym(RTLD_DEFAULT, kMediaModuleEntry);
    if (entry == nullptr) {
        // Kept loaded for the rest of the run.
        void* handle = dlopen(kMediaModuleFile, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            throw SondrelError(
                std::string("Films and coded audio cannot be read: ") + (reason != nullptr ? reason : kMediaModuleFile),
                fileName);
        }
        entry = dlsym(handle, kMediaModuleEntry);
        if (entry == nullptr) {
            throw SondrelError(std::string("Films and coded audio cannot be read: ") + kMediaModuleFile +
                                   " is not Sondrel's media module",
                               fileName);
        }
    }
    module = reinterpret_cast<Entry>(entry)();
    return *module;
}

}  // namespace

std::string NoSuchAudioTrack(int number, int count) {
    return "It has no audio track " + std::to_string(number) + " (it has " + std::to_string(count) + ")";
}

std::unique_ptr<MediaFile> MediaFile::Open(BinaryFile file, int trackNumber) {
    const MediaModule& module = LoadedModule(file.Name());
    return module.open(std::move(file), trackNumber);
}

std::optional<std::vector<AudioTrack>> MediaFile::ListTracks(BinaryFile file) {
    const MediaModule& module = LoadedModule(file.Name());
    return module.listTracks(std::move(file));
}
