# Makes t10.xlsx, the template of the structure and volumes of in-patient care by profile
# (ОМС2). Prototypes above row 8: A1 the sheet title, A2:H2 the column header, A4:H4 a profile
# row, A5:H5 a hospital row, A6:H6 the ВСЕГО row, A7 the spacer between profiles. The report
# pastes them from row 8 down and deletes rows 1-7.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t10.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "ОМС2"
ws["A1"] = "Структура и объемы деятельности стационарной помощи (по профилям)"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["Номер п/п.", "Наименование", "Количество коек", "Пролечено больных", "Выполнено койко-дней",
         "Занятость", "Средний срок", "Оборот койки"]
for col, text in enumerate(heads, start=1):
    c = ws.cell(row=2, column=col, value=text)
    c.font = Font(name="Arial", size=10, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = box
for col in range(1, 9):
    p = ws.cell(row=4, column=col)
    p.font = Font(name="Arial", size=10, bold=True, italic=True)
    p.border = box
    h = ws.cell(row=5, column=col)
    h.font = Font(name="Arial", size=10)
    h.border = box
    t = ws.cell(row=6, column=col)
    t.font = Font(name="Arial", size=10, bold=True)
    t.border = box
    if col >= 6:
        h.number_format = "0.00"
        t.number_format = "0.00"
ws["A7"].font = Font(name="Arial", size=10)
ws.row_dimensions[2].height = 30
for letter, width in zip("ABCDEFGH", [7, 40, 11, 11, 12, 11, 11, 11]):
    ws.column_dimensions[letter].width = width
wb.save(Path(__file__).resolve().parent.parent / "t10.xlsx")
