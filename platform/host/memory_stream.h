// The stand-in host's streams over bytes held in memory: the one the host hands an importer over an
// output file, and the memory stream documents are copied through.
#pragma once

#include <string>

#include "interfaces/hf_documents.h"

namespace Host {

// A new stream over the bytes, positioned at the start, holding its creation reference. It
// answers IHFStream and, when named, IHFNamedStream with the name.
//
// Binary mode hands the bytes over unchanged. Text mode hands a stored CR LF over as a single
// '\n' (a lone CR or LF stays as it is) and stores a written '\n' as CR LF; Read and Write count
// the characters handed over. Positions (Seek and get_Size) count stored bytes in both modes, as
// a text file's do: giving back read-ahead in text mode takes two for every '\n' that was a
// CR LF. A position may fall between a CR and
// its LF; a Read from there hands the LF over alone. Seek refuses, with E_INVALIDARG and the
// position unchanged, a target before the start or beyond the end; seeking to the end itself is
// allowed. Read at the end delivers 0 characters with S_OK.
IHFStream* NewMemoryStream(std::string bytes, bool binary, std::string name, bool named = true);

// The bytes a stream made here holds now (after any writes); empty for another stream.
std::string MemoryStreamBytes(IUnknown* stream);

// The class of the host's memory stream "HFPersistence.MemoryStream", through which documents are
// copied with IHFPersistence; chosen once here.
constexpr CLSID CLSID_HFMemoryStream = MakeGuid("{16307EA7-AED8-62C0-8085-E227F363E8DF}");
HRESULT RegisterMemoryStreamClass();

}  // namespace Host
