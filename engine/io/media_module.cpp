// Loads the module that reads films and coded audio the first time a file
// needs it. The programs find it through their run path: the build folder,
// or their own folder once installed. A program that has the module built
// into itself (the fuzzer) uses that copy.
#include <dlfcn.h>

#include "base/errors.h"
#include "io/media_file.h"

namespace {

std::string CannotRead(const std::string& reason) {
    return "Films and coded audio cannot be read: " + reason;
}

// The module's offer: the copy built into the program, else the module
// loaded (and kept loaded for the rest of the run). A failure names
// `fileName`, the file that needed it.
const MediaModule& Load(const std::string& fileName) {
    void* entry = dlsym(RTLD_DEFAULT, kMediaModuleEntry);
    if (entry == nullptr) {
        void* handle = dlopen(kMediaModuleFile, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            throw SondrelError(CannotRead(reason != nullptr ? reason : kMediaModuleFile), fileName);
        }
        entry = dlsym(handle, kMediaModuleEntry);
        if (entry == nullptr) {
            throw SondrelError(CannotRead(std::string(kMediaModuleFile) + " is not Sondrel's media module"), fileName);
        }
    }
    return *reinterpret_cast<const MediaModule* (*)()>(entry)();
}

// Loaded on the first call; a load that failed is tried again on the next.
const MediaModule& LoadedModule(const std::string& fileName) {
    static const MediaModule& module = Load(fileName);
    return module;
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
