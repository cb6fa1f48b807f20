// The host's import of an indexing program's output file: the importer the program names reads
// the file into a new grid document, which is printed sheet by sheet as tab-separated text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "demo/demo_host.h"
#include "host/grid_document.h"
#include "host/memory_stream.h"
#include "qor/qor_types.h"

namespace demo {
namespace {

// The programs whose output comes back as a listing, their importers, and a text that every
// listing of the program carries (its banner), by which the host tells a listing from other files.
struct ListingProgram {
    const char* name;
    const char* importer;
    const char* banner;
};
const ListingProgram kPrograms[] = {
    {"DICVOL91", "KTXQuarzel.QuarzelDicvol91Import", "DICVOL91"},
    {"TREOR90", "KTXQuarzel.QuarzelTreor90Import", "VERSION JANUARY 1990"},
    {"ITO15", "KTXQuarzel.QuarzelIto15Import", "PROGRAMMED BY VISSER"},
};

// What a path names when it is no regular file.
const char* KindOf(const std::filesystem::file_status& status) {
    namespace fs = std::filesystem;
    switch (status.type()) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::fifo:
            return "a pipe";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "no regular file";
    }
}

// The bytes of the file, or a failure that says why they cannot be had. Only a regular file of at
// most kMaxListingBytes is read; a folder, a device, a pipe or a larger file is refused (exit 2)
// before anything is read from it. A file that its size does not tell (those of /proc) is read up
// to the limit and refused beyond it.
std::string ReadOutputFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) Fail("cannot read " + path + ": " + error.message());
    if (!fs::is_regular_file(status))
        Fail(path + " is " + KindOf(status) + ", not an output file", 2);
    auto tooLarge = [&] {
        Fail(path + " is larger than the " + std::to_string(kMaxListingBytes >> 20) +
                 " MiB a listing may have",
             2);
    };
    std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kMaxListingBytes) tooLarge();
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes;
    try {
        char block[65536];
        while (file.read(block, sizeof block) || file.gcount() > 0) {
            bytes.append(block, static_cast<std::size_t>(file.gcount()));
            if (bytes.size() > kMaxListingBytes) tooLarge();
        }
    } catch (const std::ios_base::failure&) {
        // The stream buffer raises a failed read whatever the stream's exception mask.
        Fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (file.bad()) Fail("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

// A code point as UTF-8.
void AppendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

struct WideEncoding {
    const char* name;
    int unitBytes;
    bool bigEndian;
    bool marked;  // begins with its byte-order mark
};

// UTF-16 or UTF-32, told by its byte-order mark or by the zero bytes that a listing's first
// character, an ASCII one, has in it; none for 8-bit text.
std::optional<WideEncoding> WideEncodingOf(const std::string& bytes) {
    auto byte = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
    };
    const WideEncoding kEncodings[] = {
        {"UTF-32 (little-endian)", 4, false, true},  {"UTF-32 (big-endian)", 4, true, true},
        {"UTF-16 (little-endian)", 2, false, true},  {"UTF-16 (big-endian)", 2, true, true},
        {"UTF-32 (little-endian)", 4, false, false}, {"UTF-32 (big-endian)", 4, true, false},
        {"UTF-16 (little-endian)", 2, false, false}, {"UTF-16 (big-endian)", 2, true, false},
    };
    const bool found[] = {
        byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0,
        byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF,
        byte(0) == 0xFF && byte(1) == 0xFE,
        byte(0) == 0xFE && byte(1) == 0xFF,
        byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0,
        byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0 && byte(3) != 0x100u,
        byte(0) != 0 && byte(1) == 0,
        byte(0) == 0 && byte(1) != 0 && byte(1) != 0x100u,
    };
    for (std::size_t i = 0; i < sizeof found / sizeof found[0]; ++i)
        if (found[i]) return kEncodings[i];
    return std::nullopt;
}

// The host hands an importer a listing as a text-mode stream, whose text it reads as a text file:
// UTF-16 and UTF-32 become the 8-bit text (UTF-8) that the importers read, and a file whose lines
// end in carriage returns alone (old Mac line ends) has them read as line feeds. Text that does not
// decode is refused, naming its encoding.
std::string ListingText(std::string bytes, const std::string& path) {
    if (std::optional<WideEncoding> wide = WideEncodingOf(bytes)) {
        const std::size_t unit = static_cast<std::size_t>(wide->unitBytes);
        auto refuse = [&](const std::string& why) {
            Fail(path + " is " + wide->name + " text that does not decode: " + why);
        };
        if (bytes.size() % unit != 0) refuse("its length is no whole number of characters");
        auto codeUnit = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < unit; ++i) {
                std::size_t shift = 8 * (wide->bigEndian ? unit - 1 - i : i);
                value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << shift;
            }
            return value;
        };
        std::string text;
        text.reserve(bytes.size() / unit);
        for (std::size_t at = wide->marked ? unit : 0; at < bytes.size(); at += unit) {
            std::uint32_t code = codeUnit(at);
            if (unit == 2 && code >= 0xD800 && code < 0xDC00 && at + 2 < bytes.size()) {
                std::uint32_t low = codeUnit(at + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    at += 2;
                }
            }
            if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
                refuse("it holds the code " + std::to_string(code) + ", no character");
            AppendUtf8(text, code);
        }
        bytes.swap(text);
    }
    if (bytes.find('\r') != std::string::npos && bytes.find('\n') == std::string::npos)
        for (char& c : bytes)
            if (c == '\r') c = '\n';
    return bytes;
}

}  // namespace

int ImportOutput(const std::string& modulePath, const std::string& program,
                 const std::string& path) {
    const ListingProgram* chosen = nullptr;
    for (const ListingProgram& known : kPrograms)
        if (program == known.name) chosen = &known;
    if (!chosen) {
        std::fprintf(stderr, "quarzel-host: unknown program \"%s\": DICVOL91, TREOR90 or ITO15\n",
                     program.c_str());
        return 2;
    }
    std::string text = ListingText(ReadOutputFile(path), path);
    const bool bannered = text.find(chosen->banner) != std::string::npos;

    LoadModule(modulePath);
    CLSID clsid;
    Check(WemuExports::CLSIDFromProgIDUtf8(chosen->importer, &clsid), chosen->importer);
    QorComPtr<IHFImporter> component;
    Check(WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                        IID_IHFImporter, component.OutVoid()),
          chosen->importer);
    QorComPtr<IHFStream> input =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(std::move(text), false, path));
    QorComPtr<IPKGridDocument> grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    HRESULT status = component->Import(input.Get(), grid.Get());
    Check(status, "importing " + path + " as " + program);
    // A remark of a successful import: solutions the listing held without a cell.
    std::string remark = status != S_OK ? ErrorDescription() : std::string();
    input = nullptr;
    Host::WriteGridDocumentText(grid.Get(), std::cout);
    std::cout.flush();
    if (!remark.empty()) {
        std::fprintf(stderr, "quarzel-host: %s: %s; the grid above holds the others\n",
                     path.c_str(), OneLine(remark).c_str());
        return 1;
    }
    if (!bannered) {
        std::fprintf(stderr,
                     "quarzel-host: %s holds no %s listing (its banner \"%s\" is absent); the grid "
                     "above is what the importer made of it\n",
                     path.c_str(), program.c_str(), chosen->banner);
        return 1;
    }
    return 0;
}

}  // namespace demo
