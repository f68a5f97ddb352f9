# Makes t22_15.xlsx, the template of "Анализ случаев госпитализации (смерть) (ОМС 7)". The builder
# writes the title into A1, the hospital into A2, the date into D3 and the time into D4, copies
# the prototype row A7:W7 to each case's row from 8 down, and deletes the prototype at the end.
# Row 6 holds the column heads.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t22_15.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
wb = Workbook()
ws = wb.active
ws.title = "Умершие"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"].font = Font(name="Arial", size=10, bold=True)
ws["C3"] = "Дата:"
ws["C4"] = "Время:"
heads = ["№", "Серия полиса", "Номер полиса", "№ истории болезни", "Фамилия", "Имя", "Отчество",
         "Дата рождения", "Дата выписки", "Возраст", "Месяц выписки", "Месяц отчета", "Вид оплаты",
         "Адрес", "ЛПУ", "Тип стационара", "Профиль", "Диагноз", "СМО", "Поступил", "Выписан",
         "Стоимость", "Экспертиза"]
for c, h in enumerate(heads, start=1):
    cell = ws.cell(row=6, column=c, value=h)
    cell.font = Font(name="Arial", size=9, bold=True)
    cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    cell.border = box
    proto = ws.cell(row=7, column=c)
    proto.font = Font(name="Arial", size=9)
    proto.border = box
ws.cell(row=7, column=22).number_format = "0.00"
for c, w in enumerate([5, 8, 12, 10, 14, 12, 14, 11, 11, 7, 10, 10, 10, 30, 30, 16, 20, 8, 12, 18, 18, 12, 12], start=1):
    ws.column_dimensions[ws.cell(row=1, column=c).column_letter].width = w
wb.save(Path(__file__).resolve().parent.parent / "t22_15.xlsx")
