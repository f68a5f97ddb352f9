# Makes t20.xlsx, the template of the structure and volumes of in-patient care by hospital
# (ОМС6). Prototypes above row 10: A1 the sheet title, A3:J3 the column header, A4:J4 a
# hospital's name row (and a group title), A5:J5 a profile row, A6:J6 the ВСЕГО row, A7 the
# spacer after a hospital. The report pastes them from row 10 down and deletes rows 1-9.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t20.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "ОМС6"
ws["A1"] = "Структура и объемы деятельности стационарной помощи (в разрезе ЛПУ)"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["№ п/п", "Наименование", "Количество коек", "Пролечено больных", "Выполнено к/д",
         "Норма занятости койки", "Занятость", "Норма ср.дл. госп.", "Средний срок", "Оборот койки"]
for col, text in enumerate(heads, start=1):
    c = ws.cell(row=3, column=col, value=text)
    c.font = Font(name="Arial", size=10, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = box
for col in range(1, 11):
    n = ws.cell(row=4, column=col)
    n.font = Font(name="Arial", size=10, bold=True, italic=True)
    n.border = box
    p = ws.cell(row=5, column=col)
    p.font = Font(name="Arial", size=10)
    p.border = box
    t = ws.cell(row=6, column=col)
    t.font = Font(name="Arial", size=10, bold=True)
    t.border = box
    if col >= 6:
        p.number_format = "0.00"
        t.number_format = "0.00"
ws["A7"].font = Font(name="Arial", size=10)
ws.row_dimensions[3].height = 42
for letter, width in zip("ABCDEFGHIJ", [7, 40, 10, 10, 11, 11, 10, 11, 10, 10]):
    ws.column_dimensions[letter].width = width
wb.save(Path(__file__).resolve().parent.parent / "t20.xlsx")
