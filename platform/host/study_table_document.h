// The stand-in host's study tables ("VORovodozar.StudyTableDocument"): titled columns and rows of
// cells, filled by the host's utilities (a trajectory's frames, one row each), saved and loaded as
// ".std" text.
#pragma once

#include <string>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace Host {

class CStudyTableDocument final : public CHostDocument<IPKStudyTableDocument> {
public:
    CStudyTableDocument();

    HRESULT get_ColumnCount(LONG* count) override;
    HRESULT get_ColumnTitle(LONG column, BSTR* title) override;
    HRESULT get_RowCount(LONG* count) override;
    HRESULT get_Cell(LONG column, LONG row, VARIANT* value) override;

    std::string ProgId() const override;
    std::string FileExtension() const override { return ".std"; }
    std::vector<IUnknown*> ContentObjects() override { return {}; }

    // Host side; columns and rows are numbered from 1, and a cell out of range reads empty.
    LONG ColumnCount() const { return static_cast<LONG>(m_titles.size()); }
    const std::string& ColumnTitle(LONG column) const { return m_titles.at(column - 1); }
    // The column of that title, appended when there is none.
    LONG Column(const std::string& title);
    LONG RowCount() const { return static_cast<LONG>(m_rows.size()); }
    LONG AddRow();
    QorVariant Cell(LONG column, LONG row) const;
    // Texts, numbers or empty; false for a cell out of range or a value of another kind.
    bool SetCell(LONG column, LONG row, const QorVariant& value);

private:
    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
    void ClearContent() override;

    std::vector<std::string> m_titles;
    std::vector<std::vector<QorVariant>> m_rows;  // a cell per column in each
};

// Chosen once for the stand-in; the host does not publish it.
constexpr CLSID CLSID_StudyTableDocument = MakeGuid("{73A891D1-A42C-BE6A-8CBB-2A182CD56B6D}");
constexpr const char* kStudyTableProgId = "VORovodozar.StudyTableDocument.1";

// A new empty table with its creation reference.
CStudyTableDocument* NewStudyTableDocument();

// Registers the class of study tables with the class registry, and the file format ".std" with
// the document manager.
HRESULT RegisterStudyTableDocumentClass();

}  // namespace Host
