// The disk manager's file objects.
#include "host/host_file.h"

#include "host/host_call.h"
#include "host/host_log.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// Wraps a full path in a COM object that answers IHFFile, and recovers the path from such an
// object when it is handed back.
class HostFile final : public WemuObject<IHFFile> {
public:
    explicit HostFile(std::string path) : m_path(std::move(path)) {}
    HRESULT get_Path(BSTR* path) override {
        HOST_ENTER("IHFFile::get_Path");
        return OutText(path, m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

IHFFile* NewHostFile(const std::string& path) {
    return new HostFile(path);
}

bool HostFilePath(IUnknown* file, std::string* path) {
    QorComPtr<IHFFile> face(file, IID_IHFFile, false);
    // The cast refuses an IHFFile that another class implements; the path slot is then left as it
    // was.
    auto* own = dynamic_cast<HostFile*>(face.Get());
    if (!own) return false;
    *path = own->Path();
    return true;
}

}  // namespace Host
