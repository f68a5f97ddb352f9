# Makes t49.xlsx, the template of "Выборка для 230 приказа ФФОМС (ЭКСП 8)". The builder writes
# the period and type of stay into A2, the date into A3 and one row per hospital from row 7: A
# the hospital, then per month four columns (insurers 2778, 2779, 2989, the others) from B to
# AW, and the period totals of the four groups in AX..BA; then the total row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t49.py
from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from _statforms_common import OUT, header, title_font

MONTHS = ["январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
          "ноябрь", "декабрь"]
GROUPS = ["2778", "2779", "2989", "прочие"]

wb = Workbook()
ws = wb.active
ws.title = "ЭКСП 8"
ws["A1"] = "Количество случаев для выборки по приказу ФФОМС №230"
ws["A1"].font = title_font
header(ws, 5, ["Наименование ЛПУ"])
for m, name in enumerate(MONTHS, start=1):
    first = 4 * m - 2
    header(ws, 5, [name, "", "", ""], first)
    ws.merge_cells(start_row=5, start_column=first, end_row=5, end_column=first + 3)
    header(ws, 6, GROUPS, first)
header(ws, 5, ["Итого за период", "", "", ""], 50)
ws.merge_cells(start_row=5, start_column=50, end_row=5, end_column=53)
header(ws, 6, GROUPS, 50)
ws.column_dimensions["A"].width = 40
for c in range(2, 54):
    ws.column_dimensions[get_column_letter(c)].width = 7
wb.save(OUT / "t49.xlsx")
