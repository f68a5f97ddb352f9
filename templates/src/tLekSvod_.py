# Makes tLekSvod_.xlsx, the template of report 81 "Заполнение данных о лекарствах". The builder
# writes the title into A1 of both sheets and the rows from row 3: sheet 1 per hospital and kind
# of care the cases with drug rows (A hospital id, B name, C kind of care, D cases); sheet 2 every
# drug row (A id, B hospital, C profile, D case history, E stage dates, F kind of care, G insurer,
# H:K patient, L:N international name, trade name, form, O dates, P dose, Q quantity).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tLekSvod_.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
summary = wb.active
summary.title = "Свод"
rows = wb.create_sheet("Список")
for ws in (summary, rows):
    title(ws, "A1", size=11)
for c, t in enumerate(["Код ЛПУ", "ЛПУ", "Вид помощи", "Случаев с лекарствами"], start=1):
    header(summary, 2, c, t)
widths(summary, [9, 40, 14, 14])
for c, t in enumerate(["Код ЛПУ", "ЛПУ", "Профиль", "№ истории", "Период МТЛ", "Вид помощи", "СМО", "Фамилия",
                       "Имя", "Отчество", "Дата рождения", "МНН", "Торговое наименование", "Форма выпуска",
                       "Период приема", "Доза", "Количество"], start=1):
    header(rows, 2, c, t)
widths(rows, [8, 30, 20, 12, 24, 10, 14, 16, 14, 16, 12, 24, 24, 24, 24, 14, 14])
wb.save(Path(__file__).resolve().parent.parent / "tLekSvod_.xlsx")
