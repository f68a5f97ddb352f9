# Makes t35.xlsx, the template of "Стоимость нозологий по федеральному стандарту за
# законченный случай лечения (ЭКОН 13)". Rows 9 to 30 hold in column B the diagnosis range of
# each class of diseases (first code, "-", last code), which the builder reads; it writes the
# period into A2 and the figures of the four column groups: D count of all types of stay;
# E..G round-the-clock care, K..M round-the-clock care of the regional hospitals, W..Y day
# hospitals (count, cost in thousands, average cost of a stage).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t35.py
from openpyxl import Workbook

from _statforms_common import OUT, box, header, title_font

RANGES = [
    ("Некоторые инфекционные и паразитарные болезни", "A00-B99"),
    ("Новообразования", "C00-D48"),
    ("Болезни крови и кроветворных органов", "D50-D89"),
    ("Болезни эндокринной системы", "E00-E90"),
    ("Психические расстройства", "F00-F99"),
    ("Болезни нервной системы", "G00-G99"),
    ("Болезни глаза", "H00-H59"),
    ("Болезни уха", "H60-H95"),
    ("Болезни системы кровообращения", "I00-I99"),
    ("Болезни органов дыхания", "J00-J99"),
    ("Болезни органов пищеварения", "K00-K93"),
    ("Болезни кожи", "L00-L99"),
    ("Болезни костно-мышечной системы", "M00-M99"),
    ("Болезни мочеполовой системы", "N00-N99"),
    ("Беременность, роды и послеродовой период", "O00-O99"),
    ("Состояния перинатального периода", "P00-P96"),
    ("Врожденные аномалии", "Q00-Q99"),
    ("Симптомы, признаки и отклонения от нормы", "R00-R99"),
    ("Травмы и отравления", "S00-T98"),
    ("Внешние причины", "V01-Y98"),
    ("Факторы, влияющие на состояние здоровья", "Z00-Z99"),
    ("Коды для особых целей", "U00-U85"),
]

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 13"
ws["A1"] = "Стоимость нозологий за законченный случай лечения"
ws["A1"].font = title_font
ws["A2"].font = title_font
header(ws, 5, ["Класс болезней", "Коды МКБ-10", "", "Все типы: случаев",
               "Кругл.: случаев", "Кругл.: стоимость, тыс.руб.", "Кругл.: средняя, руб."])
header(ws, 5, ["Обл. ЛПУ: случаев", "Обл. ЛПУ: стоимость, тыс.руб.", "Обл. ЛПУ: средняя, руб."], 11)
header(ws, 5, ["Дн.стац.: случаев", "Дн.стац.: стоимость, тыс.руб.", "Дн.стац.: средняя, руб."], 23)
for k, (name, codes) in enumerate(RANGES):
    r = 9 + k
    ws.cell(row=r, column=1, value=name)
    ws.cell(row=r, column=2, value=codes)
    for c in range(1, 26):
        ws.cell(row=r, column=c).border = box
ws.column_dimensions["A"].width = 45
ws.column_dimensions["B"].width = 12
wb.save(OUT / "t35.xlsx")
