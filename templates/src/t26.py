# Makes t26.xlsx, the template of "Выборка для анализа МЗ по адресу регистрации застрахованного
# (ОМС 9)". The builder writes the title into A1, the hospital into A2, the date into C3 and the
# time into C4, copies the prototype row A7:Q7 to each stage's row from 8 down, and deletes the
# prototype at the end. Row 6 holds the column heads.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t26.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
wb = Workbook()
ws = wb.active
ws.title = "Выборка"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"].font = Font(name="Arial", size=10, bold=True)
ws["B3"] = "Дата:"
ws["B4"] = "Время:"
heads = ["№", "Серия полиса", "Номер полиса", "Фамилия", "Имя", "Отчество", "Дата рождения", "Возраст",
         "Месяц", "Вид оплаты", "Район", "Адрес", "ЛПУ", "Тип стационара", "Диагноз", "Койко-дни", "Профиль"]
for c, h in enumerate(heads, start=1):
    cell = ws.cell(row=6, column=c, value=h)
    cell.font = Font(name="Arial", size=9, bold=True)
    cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    cell.border = box
    proto = ws.cell(row=7, column=c)
    proto.font = Font(name="Arial", size=9)
    proto.border = box
for c, w in enumerate([5, 8, 12, 14, 12, 14, 11, 7, 6, 10, 16, 30, 30, 16, 8, 8, 20], start=1):
    ws.column_dimensions[ws.cell(row=1, column=c).column_letter].width = w
wb.save(Path(__file__).resolve().parent.parent / "t26.xlsx")
