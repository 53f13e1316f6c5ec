#!/usr/bin/env bash
# Fuzzes the XLSX reader (zip entries, their declared sizes, the workbook,
# relations, shared strings, styles and sheets with their row and column
# numbers) for a bounded time on workbooks built from the reader test's
# entries and the program's own workbook layout.
# Usage: tools/fuzz-xlsx.sh [seconds]   (default 30; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=xlsx
FUZZ_SOURCES=(src/io/export/xlsx_reader.cpp tests/fuzz/xlsx_fuzz.cpp)
read -r -a FUZZ_CXXFLAGS <<< "$(pkg-config --cflags libzip pugixml)"
read -r -a FUZZ_LIBS <<< "$(pkg-config --libs libzip pugixml)"
FUZZ_ARGS=()
FUZZ_MAX_LEN=131072
# Seeds: the entries of the reader test (tests/io/export/xlsx_reader_test.cpp)
# packed as a workbook, stored and deflated, and a sheet with the edge rows
# and columns.
seed() {
  python3 - "$1" <<'PY'
import sys, zipfile
out = sys.argv[1]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
book = {
  "xl/workbook.xml": '<workbook %s xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                     '<sheets><sheet name="表紙" sheetId="1" r:id="rId1"/><sheet name="明細" sheetId="2" r:id="rId2"/></sheets>'
                     '<definedNames><definedName name="_xlnm.Print_Area" localSheetId="1">\'明細\'!$A$1:$G$40</definedName></definedNames>'
                     '</workbook>' % ns,
  "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                '<Relationship Id="rId1" Target="worksheets/cover.xml" Type="x"/>'
                                '<Relationship Id="rId2" Target="/xl/worksheets/detail.xml" Type="x"/></Relationships>',
  "xl/sharedStrings.xml": '<sst %s><si><t>面積</t></si><si><r><t>合計</t></r><r><rPr><b/></rPr><t>面積_x000D_</t></r></si></sst>' % ns,
  "xl/styles.xml": '<styleSheet %s><numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.000"/></numFmts>'
                   '<fonts><font><sz val="11"/></font><font><b/><sz val="12"/><color rgb="FF1F4E79"/></font></fonts>'
                   '<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFD6E4F0"/></patternFill></fill></fills>'
                   '<borders><border/><border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/></border></borders>'
                   '<cellXfs><xf/><xf numFmtId="4" fontId="1" fillId="1" borderId="1"><alignment horizontal="right" wrapText="1"/></xf>'
                   '<xf numFmtId="164"/></cellXfs></styleSheet>' % ns,
  "xl/worksheets/cover.xml": '<worksheet %s><sheetData><row><c t="s"><v>1</v></c><c s="1"><v>12.5</v></c></row>'
                             '<row r="3"><c r="C3" t="inlineStr"><is><t>直接</t></is></c><c r="D3"><f>SUM(B1)</f><v>12.5</v></c>'
                             '<c r="E3" t="b"><v>1</v></c><c r="F3" s="2"><v>1.2345</v></c></row></sheetData>'
                             '<mergeCells><mergeCell ref="A5:G5"/></mergeCells></worksheet>' % ns,
  "xl/worksheets/detail.xml": '<worksheet %s><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><cols><col min="1" max="3" width="9.5"/>'
                              '<col min="16384" max="16384" width="3"/></cols>'
                              '<sheetData><row r="2" ht="60"><c r="AB2" t="str"><v>計算値</v></c></row>'
                              '<row r="1048576"><c r="XFD1048576"><v>5</v></c></row></sheetData>'
                              '<printOptions horizontalCentered="1"/><pageMargins left="0.6" right="0.6" top="0.7" bottom="0.7" header="0.3" footer="0.3"/>'
                              '<pageSetup paperSize="9" orientation="landscape" fitToHeight="0"/><headerFooter><oddFooter>&amp;P</oddFooter></headerFooter></worksheet>' % ns,
}
for name, method in (("deflated.xlsx", zipfile.ZIP_DEFLATED), ("stored.xlsx", zipfile.ZIP_STORED)):
    with zipfile.ZipFile(out + "/" + name, "w", method) as z:
        for entry, text in book.items():
            z.writestr(entry, text)
with zipfile.ZipFile(out + "/bare.xlsx", "w", zipfile.ZIP_STORED) as z:
    z.writestr("xl/workbook.xml", book["xl/workbook.xml"])
PY
}
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-30}}"
