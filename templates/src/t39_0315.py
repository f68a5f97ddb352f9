# Makes t39_0315.xlsx, the template of "Объёмы и затраты" (ЭКОН 0, report types 24 and 50).
# Sheet 1 is the form the builder copies five times: A4 the period, A5 the kind of care, row 7
# the group headers (C7 is replaced by "Пациенто-дней к оплате" for day hospitals), row 8 the
# subheaders (on the local-residents sheets the builder writes the insurers' names into the
# first two columns of each group), hospital rows from row 9 at LPU.NPP + 8. Two more sheets
# follow the form; the builder deletes both.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t39_0315.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Форма"
ws["A2"] = "Объёмы и затраты на оказание медицинской помощи в стационарных условиях"
ws["A2"].font = Font(name="Arial", size=12, bold=True)
for cell in ("A4", "A5"):
    ws[cell].font = Font(name="Arial", size=10, bold=True)
ws["A7"] = "№ п/п"
ws["B7"] = "Наименование ЛПУ"
ws.merge_cells("A7:A8")
ws.merge_cells("B7:B8")
groups = ["Койко-дней к оплате", "Количество случаев лечения", "Затраты по ТП ОМС, руб.",
          "Затраты без одноканального финансирования, руб.", "Одноканальное финансирование, руб."]
for g, title in enumerate(groups):
    first = 3 + 3 * g
    ws.cell(row=7, column=first, value=title)
    ws.merge_cells(start_row=7, start_column=first, end_row=7, end_column=first + 2)
    for k, sub in enumerate(("местные", "иногородние", "всего")):
        ws.cell(row=8, column=first + k, value=sub)
for r in (7, 8):
    for c in range(1, 18):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box
ws.row_dimensions[7].height = 40
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 40
for c in range(3, 18):
    ws.column_dimensions[ws.cell(row=1, column=c).column_letter].width = 14
# Hospital rows: counts as integers, the three cost groups as money.
for r in range(9, 120):
    for c in range(1, 18):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9)
        if c >= 9:
            cell.number_format = "#,##0.00"
        elif c >= 3:
            cell.number_format = "0"
wb.create_sheet("Лист2")
wb.create_sheet("Лист3")
wb.save(Path(__file__).resolve().parent.parent / "t39_0315.xlsx")
