"""Prints every sheet of the workbooks under <out>/xlsx to its own PDF under <out>/pdf with
LibreOffice and tells, per sheet, the pages, the orientation, the rows and columns repeated on
every page and whether every page shows the rows' names.

    /usr/bin/python3 scripts/lib/sheet-pdf.py <out>

Exit status 1 when a sheet could not be converted or a page shows figures without any of the
rows' names."""

import glob
import os
import re
import subprocess
import sys

from openpyxl import load_workbook
from openpyxl.utils import column_index_from_string, get_column_letter


def span(text, pattern):
    """'$3:$4' -> (3, 4); '$A:$B' -> ('A', 'B'); None when not set."""
    if not text:
        return None
    m = re.search(pattern, text)
    return (m.group(1), m.group(2)) if m else None


def name_columns(ws, title_cols, body_row):
    """The columns that name the rows: the repeated ones, else the first four columns up to the
    last of them whose cells below the header hold more texts than numbers."""
    if title_cols:
        return list(range(column_index_from_string(title_cols[0]), column_index_from_string(title_cols[1]) + 1))
    end = 0
    for c in range(1, min(ws.max_column, 4) + 1):
        texts = numbers = 0
        for r in range(body_row, ws.max_row + 1):
            v = ws.cell(r, c).value
            if isinstance(v, str) and v.strip() and not v.startswith("="):
                texts += 1
            elif isinstance(v, (int, float)):
                numbers += 1
        if texts and texts > numbers:
            end = c
    return list(range(1, end + 1))


def normal(text):
    return re.sub(r"\s+", " ", text).strip()


def main(out):
    pdf_dir = os.path.join(out, "pdf")
    xlsx_dir = os.path.join(out, "xlsx")
    sheets = []  # (label, single-sheet book, facts)
    for book in sorted(glob.glob(os.path.join(xlsx_dir, "**", "*.xlsx"), recursive=True)):
        rel = os.path.relpath(book, xlsx_dir)
        names = load_workbook(book, read_only=True).sheetnames
        for i, name in enumerate(names):
            wb = load_workbook(book)
            for other in [s for s in wb.sheetnames if s != name]:
                del wb[other]
            ws = wb[name]
            rows = span(ws.print_title_rows, r"\$?(\d+):\$?(\d+)")
            cols = span(ws.print_title_cols, r"\$?([A-Z]+):\$?([A-Z]+)")
            body_row = int(rows[1]) + 1 if rows else 1
            texts = set()
            for c in name_columns(ws, cols, body_row):
                for r in range(body_row, ws.max_row + 1):
                    v = ws.cell(r, c).value
                    if isinstance(v, str) and len(normal(v)) >= 3 and not v.startswith("="):
                        texts.add(normal(v)[:20])
            base = rel.replace(os.sep, "_")[:-5] + "__%d" % (i + 1)
            single = os.path.join(pdf_dir, base + ".xlsx")
            wb.save(single)
            setup = ws.page_setup
            sheets.append((rel, name, base, rows, cols, texts, setup.fitToWidth))

    # One LibreOffice for a batch of books: starting it is the slow part.
    profile = "file://" + os.path.join(out, "lo-profile")
    singles = [os.path.join(pdf_dir, s[2] + ".xlsx") for s in sheets]
    for at in range(0, len(singles), 40):
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                        "--outdir", pdf_dir] + singles[at:at + 40],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=1800)
    for s in singles:
        os.remove(s)

    faults = 0
    for rel, name, base, rows, cols, texts, wide in sheets:
        pdf = os.path.join(pdf_dir, base + ".pdf")
        label = "%-42s %-26s" % (rel, name[:26])
        if not os.path.exists(pdf):
            print("%s не напечатан в PDF" % label)
            faults += 1
            continue
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = int(next((l.split()[-1] for l in info.splitlines() if l.startswith("Pages:")), "0"))
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info)
        orientation = "альбомная" if size and float(size.group(1)) > float(size.group(2)) else "книжная"
        header = "строки %s-%s" % rows if rows else "нет"
        names = "столбцы %s-%s" % cols if cols else "нет"
        verdict = "нет названий строк"
        if texts:
            bare = []
            for p in range(1, pages + 1):
                page = normal(subprocess.run(["pdftotext", "-layout", "-f", str(p), "-l", str(p), pdf, "-"],
                                             capture_output=True, text=True).stdout)
                if page and not any(t in page for t in texts):
                    bare.append(p)
            verdict = "на каждой странице" if not bare else "без названий стр. " + ",".join(map(str, bare))
            if bare:
                faults += 1
        print("%s %3d стр., %s, %s в ширину; шапка: %s; названия строк: %s, %s"
              % (label, pages, orientation, wide or 1, header, names, verdict))
    print("Листов: %d, с ошибками: %d" % (len(sheets), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
