# Makes t47_15.xlsx, the template of report 28 "Повторные госпитализации по одному и тому же
# заболеванию в течение 30 дней (ЭКСП7)". Two sheets, round-the-clock care and the day hospitals;
# on each the builder writes the period into A3 and the state of the base into A4 and lays the
# pairs from row 8 down (A..E merged over the two rows of a pair). Rows 6 and 7 hold the heads.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t47_15.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
heads = ["№ п/п", "Ф.И.О.", "Дата рождения", "Диагноз", "Наименование диагноза", "Профиль", "ЛПУ",
         "Период лечения", "№ истории болезни", "СМО", "Серия полиса", "Номер полиса", "Стоимость",
         "Экспертиза"]
widths = [6, 22, 11, 8, 30, 20, 30, 23, 12, 12, 9, 14, 11, 12]
wb = Workbook()
for k, title in enumerate(("Круглосуточный", "Дневной")):
    ws = wb.active if k == 0 else wb.create_sheet()
    ws.title = title
    ws["A1"] = "Повторные госпитализации по одному и тому же заболеванию в течение 30 дней"
    ws["A1"].font = Font(name="Arial", size=12, bold=True)
    ws["A2"] = ("стационар круглосуточный" if k == 0 else "дневные стационары")
    ws["A2"].font = Font(name="Arial", size=10, bold=True)
    for c, h in enumerate(heads, start=1):
        ws.merge_cells(start_row=6, start_column=c, end_row=7, end_column=c)
        cell = ws.cell(row=6, column=c, value=h)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        for r in (6, 7):
            ws.cell(row=r, column=c).border = box
        ws.column_dimensions[cell.column_letter].width = widths[c - 1]
wb.save(Path(__file__).resolve().parent.parent / "t47_15.xlsx")
