# Makes tVMP_pf.xlsx, the template of "Свод по ВМП" (report type 80). Sheet 1 is the pattern of
# every sheet (the builder copies it once per hospital): A3 the period, one row per group of
# high-tech methods from row 6 with A the group, C the bed days, F the cases and I the cost;
# the plan columns D, G, J and the execution columns E, H are the form's and stay empty. The
# row "Итого:" follows the last group.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tVMP_pf.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Шаблон"
ws["A1"] = "Свод по высокотехнологичной медицинской помощи"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A3"].font = Font(name="Arial", size=10, bold=True)
heads = ["Группа ВМП", "Наименование группы", "Койко-дни, факт", "Койко-дни, план", "% исполнения",
         "Случаи, факт", "Случаи, план", "% исполнения", "Стоимость, факт", "Стоимость, план"]
for c, text in enumerate(heads, start=1):
    cell = ws.cell(row=5, column=c, value=text)
    cell.font = Font(name="Arial", size=9, bold=True)
    cell.alignment = center
    cell.border = box
ws.row_dimensions[5].height = 30
for r in range(6, 120):
    for c in range(1, 11):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9)
        if c in (9, 10):
            cell.number_format = "#,##0.00"
ws.column_dimensions["A"].width = 10
ws.column_dimensions["B"].width = 40
for col in "CDEFGHIJ":
    ws.column_dimensions[col].width = 14
wb.save(Path(__file__).resolve().parent.parent / "tVMP_pf.xlsx")
