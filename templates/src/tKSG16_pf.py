# Makes tKSG16_pf.xlsx, the template of "Исполнение плана по КСГ" (report type 53). Sheet 1 is
# the pattern of every sheet: B2 the kind of care, B3 the period, D4 the hospital ("Все ЛПУ"),
# one row per clinical-statistical group from row 8. Three blocks, bed days (D to Y), treated
# stages (Z to AU) and cost (AV to BQ), each: the plan by level and age (10 columns, filled by
# the economists), the facts of levels 1, 3, 4, 5 for adults and children (8 columns), their
# sums (2) and the execution against the plan (2). Column C names the hospital's bed profiles;
# the builder deletes it from the all-hospitals sheet.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tKSG16_pf.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Шаблон"
ws["A1"] = "Исполнение плана по клинико-статистическим группам"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
for cell in ("B2", "B3", "D4"):
    ws[cell].font = Font(name="Arial", size=10, bold=True)
ws["A5"] = "КСГ"
ws["B5"] = "Наименование КСГ"
ws["C5"] = "Профили коек"
for col in "ABC":
    ws.merge_cells(f"{col}5:{col}7")
levels = ["1 ур.", "2 ур.", "3 ур.", "4 ур.", "5 ур."]
for first, title in ((4, "Койко-дни"), (26, "Пролечено (этапов)"), (48, "Стоимость, руб.")):
    ws.cell(row=5, column=first, value=title)
    ws.merge_cells(start_row=5, start_column=first, end_row=5, end_column=first + 21)
    ws.cell(row=6, column=first, value="план")
    ws.merge_cells(start_row=6, start_column=first, end_row=6, end_column=first + 9)
    for i, level in enumerate(levels):
        ws.cell(row=7, column=first + 2 * i, value=level + " взр.")
        ws.cell(row=7, column=first + 2 * i + 1, value=level + " дети")
    ws.cell(row=6, column=first + 10, value="факт")
    ws.merge_cells(start_row=6, start_column=first + 10, end_row=6, end_column=first + 17)
    for i, level in enumerate(("1 ур.", "3 ур.", "4 ур.", "5 ур.")):
        ws.cell(row=7, column=first + 10 + 2 * i, value=level + " взр.")
        ws.cell(row=7, column=first + 11 + 2 * i, value=level + " дети")
    ws.cell(row=6, column=first + 18, value="всего")
    ws.merge_cells(start_row=6, start_column=first + 18, end_row=6, end_column=first + 19)
    ws.cell(row=6, column=first + 20, value="исполнение")
    ws.merge_cells(start_row=6, start_column=first + 20, end_row=6, end_column=first + 21)
    for k in (18, 20):
        ws.cell(row=7, column=first + k, value="взр.")
        ws.cell(row=7, column=first + k + 1, value="дети")
for r in range(5, 8):
    for c in range(1, 70):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=8, bold=True)
        cell.alignment = center
        cell.border = box
for r in range(8, 200):
    for c in list(range(58, 68)):
        ws.cell(row=r, column=c).number_format = "#,##0.00"
    for c in (24, 25, 46, 47, 68, 69):
        ws.cell(row=r, column=c).number_format = "0.00%"
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 40
ws.column_dimensions["C"].width = 20
for c in range(4, 70):
    ws.column_dimensions[get_column_letter(c)].width = 9
wb.save(Path(__file__).resolve().parent.parent / "tKSG16_pf.xlsx")
