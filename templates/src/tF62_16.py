# Makes tF62_16.xlsx, the template of "Форма Ф-62" (report type 56). Sheet 1, annex 1: one row
# per territory of TERR_F62 from row 9 (A the name, B the number), L to N day hospitals (days,
# cases, cost), O to Q round-the-clock care, R to T of it high-tech care, U to W
# rehabilitation; the other columns are the form's. Sheet 2, annex 2: rows 21 to 32 by
# settlement kind, D town and E village residents (C those whose kind is unknown), F the sum.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tF62_16.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
bold = Font(name="Arial", size=9, bold=True)

wb = Workbook()
a1 = wb.active
a1.title = "Приложение 1"
a1["A2"] = "Медицинская помощь, оказанная лицам, застрахованным за пределами субъекта (форма Ф-62)"
a1["A2"].font = Font(name="Arial", size=12, bold=True)
a1["A5"] = "Территория страхования"
a1["B5"] = "№ строки"
a1.merge_cells("A5:A8")
a1.merge_cells("B5:B8")
for first, title in (("L", "Дневные стационары"), ("O", "Круглосуточный стационар, всего"),
                     ("R", "в т.ч. ВМП"), ("U", "в т.ч. медицинская реабилитация")):
    col = a1[first + "5"].column
    a1[first + "5"] = title
    a1.merge_cells(start_row=5, start_column=col, end_row=7, end_column=col + 2)
    for k, sub in enumerate(("дни", "случаи", "стоимость, руб.")):
        a1.cell(row=8, column=col + k, value=sub)
for r in range(5, 9):
    for c in range(1, 26):
        cell = a1.cell(row=r, column=c)
        cell.font = bold
        cell.alignment = center
        cell.border = box
for r in range(9, 200):
    for c in (14, 17, 20, 23):
        a1.cell(row=r, column=c).number_format = "#,##0.00"
a1.column_dimensions["A"].width = 40
for c in range(2, 26):
    a1.column_dimensions[get_column_letter(c)].width = 11

a2 = wb.create_sheet("Приложение 2")
a2["A18"] = "Медицинская помощь по месту жительства пациентов"
a2["A18"].font = Font(name="Arial", size=12, bold=True)
for col, text in (("A", "Показатель"), ("B", "№ строки"), ("C", "место не указано"), ("D", "городские жители"),
                  ("E", "сельские жители"), ("F", "всего")):
    cell = a2[col + "20"]
    cell.value = text
    cell.font = bold
    cell.alignment = center
    cell.border = box
labels = ["Круглосуточный стационар: койко-дни", "случаи", "стоимость, руб.",
          "в т.ч. ВМП: койко-дни", "случаи", "стоимость, руб.",
          "в т.ч. реабилитация: койко-дни", "случаи", "стоимость, руб.",
          "Дневные стационары: пациенто-дни", "случаи", "стоимость, руб."]
for i, text in enumerate(labels):
    r = 21 + i
    a2.cell(row=r, column=1, value=text)
    a2.cell(row=r, column=2, value=i + 1)
    for c in range(1, 7):
        cell = a2.cell(row=r, column=c)
        cell.border = box
        cell.font = Font(name="Arial", size=9)
        if i % 3 == 2 and c >= 3:
            cell.number_format = "#,##0.00"
a2.column_dimensions["A"].width = 36
for col in "BCDEF":
    a2.column_dimensions[col].width = 14
wb.save(Path(__file__).resolve().parent.parent / "tF62_16.xlsx")
