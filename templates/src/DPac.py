# Makes DPac.xlsx, the template of report 54 "Поиск умерших на период лечения". A1 holds the
# title, to which the builder adds the period; row 3 holds the heads and the found cases go
# from row 4 down, columns A to M.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/DPac.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
wb = Workbook()
ws = wb.active
ws.title = "Умершие"
ws["A1"] = "Случаи лечения, выписанные после даты смерти, за период"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["ЛПУ", "Фамилия", "Имя", "Отчество", "Дата рождения", "Дата смерти", "Поступил", "Выписан",
         "Тип стационара", "Вид оплаты", "Стоимость", "Экспертиза", "Санкции"]
widths = [30, 16, 14, 16, 11, 11, 11, 11, 15, 10, 12, 12, 12]
for c, h in enumerate(heads, start=1):
    cell = ws.cell(row=3, column=c, value=h)
    cell.font = Font(name="Arial", size=9, bold=True)
    cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    cell.border = box
    ws.column_dimensions[cell.column_letter].width = widths[c - 1]
wb.save(Path(__file__).resolve().parent.parent / "DPac.xlsx")
