"""Prints every sheet of the workbooks under <out>/xlsx to its own PDF under <out>/pdf with
LibreOffice and tells, per sheet, the pages, the orientation, the rows and columns repeated on
every page and whether every page shows the rows' names or codes.

    /usr/bin/python3 scripts/lib/sheet-pdf.py <out>

Exit status 1 when a sheet could not be converted or a page shows figures without any of the
rows' names or codes (a sheet of figures whose rows nothing names fails on every such page)."""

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


def is_figure(v):
    """A number or a formula: what a row's name has to stand beside."""
    return (isinstance(v, (int, float)) and not isinstance(v, bool)) or (isinstance(v, str) and v.startswith("="))


def is_text(v):
    return isinstance(v, str) and bool(v.strip()) and not v.startswith("=")


def numbers_the_columns(ws, r):
    """Whether row r is the line under a header that numbers its columns: 1, 2, 3, ... from the
    first column, and nothing else."""
    values = [ws.cell(r, c).value for c in range(1, ws.max_column + 1)]
    while values and values[-1] is None:
        values.pop()
    return len(values) >= 2 and all(isinstance(v, (int, float)) and not isinstance(v, bool) and v == i + 1
                                    for i, v in enumerate(values))


def figure_rows(ws, body_row):
    """The rows below the header that show figures (a header's lower lines, the numbers of its
    columns among them, show none)."""
    return [r for r in range(body_row, ws.max_row + 1)
            if any(is_figure(ws.cell(r, c).value) for c in range(1, ws.max_column + 1))
            and not numbers_the_columns(ws, r)]


def names_rows(ws, c, rows):
    """Whether column c holds more texts than figures in the rows."""
    texts = sum(1 for r in rows if is_text(ws.cell(r, c).value))
    figures = sum(1 for r in rows if is_figure(ws.cell(r, c).value))
    return texts > 0 and texts > figures


def codes_rows(ws, c, rows):
    """Whether column c names the rows by codes: whole numbers, no formula, different from row
    to row (a text such as "Итого:" may stand among them)."""
    seen = set()
    texts = 0
    for r in rows:
        v = ws.cell(r, c).value
        if is_text(v):
            texts += 1
        elif isinstance(v, str) or isinstance(v, bool) or (isinstance(v, float) and not v.is_integer()):
            return False
        elif isinstance(v, (int, float)):
            if int(v) in seen:
                return False
            seen.add(int(v))
    return bool(seen) and texts <= len(seen)


def name_columns(ws, title_cols, rows):
    """The columns that name the rows: the repeated ones; else the first four columns up to the
    last of them that holds more texts than figures in the rows; else, when the names stand
    further right, the first such column and those of the kind right after it; else, the rows
    named by codes alone, the first columns of codes."""
    if title_cols:
        return list(range(column_index_from_string(title_cols[0]), column_index_from_string(title_cols[1]) + 1))
    end = 0
    for c in range(1, min(ws.max_column, 4) + 1):
        if names_rows(ws, c, rows):
            end = c
    if end:
        return list(range(1, end + 1))
    for c in range(5, ws.max_column + 1):
        if names_rows(ws, c, rows):
            last = c
            while last + 1 <= ws.max_column and names_rows(ws, last + 1, rows):
                last += 1
            return list(range(c, last + 1))
    while end < min(ws.max_column, 4) and codes_rows(ws, end + 1, rows):
        end += 1
    return list(range(1, end + 1))


def code_text(v):
    """A code as the sheet prints it: a whole number without decimals, a short text as it is."""
    if isinstance(v, bool):
        return None
    if isinstance(v, (int, float)) and float(v).is_integer():
        return str(int(v))
    if is_text(v):
        return normal(v)
    return None


def named_by_codes(layout, codes):
    """Whether a page names its rows by their codes: the first words of its lines hold the codes
    of at least two rows (of the one row when there is only one)."""
    first = set()
    for line in layout.splitlines():
        words = line.split()
        if words:
            first.add(words[0])
    return len(first & codes) >= min(2, len(codes))


def normal(text):
    return re.sub(r"\s+", " ", text).strip()


def main(out):
    pdf_dir = os.path.join(out, "pdf")
    xlsx_dir = os.path.join(out, "xlsx")
    os.makedirs(pdf_dir, exist_ok=True)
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
            shown = figure_rows(ws, body_row)
            texts = set()
            codes = set()
            named_by = name_columns(ws, cols, shown)
            for c in named_by:
                for r in shown:
                    v = ws.cell(r, c).value
                    if is_text(v) and len(normal(v)) >= 3:
                        texts.add(normal(v)[:20])
                    else:
                        code = code_text(v)
                        if code:
                            codes.add(code)
            base = rel.replace(os.sep, "_")[:-5] + "__%d" % (i + 1)
            single = os.path.join(pdf_dir, base + ".xlsx")
            wb.save(single)
            setup = ws.page_setup
            sheets.append((rel, name, base, rows, cols, named_by, texts, codes, bool(shown), setup.fitToWidth))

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
    for rel, name, base, rows, cols, named_by, texts, codes, figures, wide in sheets:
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
        # Which columns name the rows: the repeated ones, else those the check found.
        if cols:
            names = "столбцы %s-%s" % cols
        elif named_by:
            names = "не повторяются, по столбцам %s-%s" % (get_column_letter(named_by[0]), get_column_letter(named_by[-1]))
        else:
            names = "нет"
        verdict = "нет цифр"
        if figures:
            bare = []
            for p in range(1, pages + 1):
                layout = subprocess.run(["pdftotext", "-layout", "-f", str(p), "-l", str(p), pdf, "-"],
                                        capture_output=True, text=True).stdout
                page = normal(layout)
                # A page of figures (digits) without any of the names or codes.
                if re.search(r"\d", page) and not any(t in page for t in texts) \
                        and not (codes and named_by_codes(layout, codes)):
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
