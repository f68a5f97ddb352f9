# Makes TPGG_.xlsx, the template of "Реализация ТПГГ" (report type 79). The builder writes the
# heading into A3 and one row per hospital of SORT_LPU_TPGG from row 8: A the number, B the
# hospital, I to K round-the-clock care (planned hospitalisations, treated cases, execution),
# L to N day hospitals; columns C to H belong to the printed form and stay empty. The total
# row "ВСЕГО:" follows the last hospital.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/TPGG_.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "ТПГГ"
ws["A1"] = "Реализация территориальной программы государственных гарантий"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A3"].font = Font(name="Arial", size=10, bold=True)
ws["A5"] = "№ п/п"
ws["B5"] = "Наименование медицинской организации"
ws.merge_cells("A5:A7")
ws.merge_cells("B5:B7")
ws["C5"] = "Число госпитализаций"
ws.merge_cells("C5:N5")
for first, title in (("C", "Всего"), ("F", "в т.ч. скорая помощь"), ("I", "Круглосуточный стационар"),
                     ("L", "Дневные стационары")):
    col = ws[first + "6"].column
    ws[first + "6"] = title
    ws.merge_cells(start_row=6, start_column=col, end_row=6, end_column=col + 2)
    for k, sub in enumerate(("план", "факт", "исполнение")):
        ws.cell(row=7, column=col + k, value=sub)
for r in range(5, 8):
    for c in range(1, 15):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box
for r in range(8, 120):
    for c in range(1, 15):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9)
        if c in (5, 8, 11, 14):
            cell.number_format = "0.00%"
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 45
for c in range(3, 15):
    ws.column_dimensions[get_column_letter(c)].width = 12
wb.save(Path(__file__).resolve().parent.parent / "TPGG_.xlsx")
