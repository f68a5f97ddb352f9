"""Makes sreestr.xlsx, the register of treated patients: title in A1, hospital in A3, the
insurer's name in A4, column captions in rows 5 to 7 and the six-row block of one stay in
A8:S13 that the builder copies for every further stay."""
import os
from openpyxl.styles import Border, Side
import docforms

book, s = docforms.new_sheet()
B, P = docforms.BOLD, docforms.PLAIN
docforms.put(s, "A1", "Реестр пролеченных больных", B)
docforms.put(s, "A3", None, B)
docforms.put(s, "A4", None, B)
captions = ["Полис серия / номер, документ", "№ истории болезни", "Ф.И.О.", "Дата рождения",
            "Диагноз", "Код МЭС", "Койко-дни", "Оплач. койко-дни", "К/дни по МЭС",
            "К/дни сверх МЭС", "Неоплач. к/дни", "Профиль", "Результат", "Стоимость",
            "в т.ч. по МЭС", "сверх МЭС", "Модернизация", "в т.ч. ФФОМС", "ТФОМС"]
docforms.header_row(s, 5, captions, 48)
for i in range(19):
    col = chr(ord("A") + i)
    docforms.put(s, "%s6" % col, None, P, docforms.CENTER, docforms.BOX)
    docforms.put(s, "%s7" % col, i + 1, P, docforms.CENTER, docforms.BOX)
thin = Side(style="thin")
for row in range(8, 14):
    for i in range(19):
        col = chr(ord("A") + i)
        border = Border(left=thin, right=thin, top=thin if row == 8 else None,
                        bottom=thin if row == 13 else None)
        docforms.put(s, "%s%d" % (col, row), None, P, None, border)
docforms.widths(s, {"A": 16, "B": 10, "C": 20, "D": 11, "E": 8, "F": 12, "G": 6, "H": 6, "I": 6,
                    "J": 6, "K": 6, "L": 10, "M": 10, "N": 11, "O": 11, "P": 10, "Q": 11, "R": 10,
                    "S": 10})
s.page_setup.orientation = "landscape"
book.save(os.path.join(os.path.dirname(__file__), "..", "sreestr.xlsx"))
