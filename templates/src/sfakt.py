"""Makes sfakt.xlsx, the invoice of a report's cases (one row per insurer pass)."""
import os
import docforms

docforms.invoice(os.path.join(os.path.dirname(__file__), "..", "sfakt.xlsx"), "H",
                 ["Наименование товара (описание выполненных работ, оказанных услуг)",
                  "Единица измерения", "Количество", "Цена (тариф) за единицу",
                  "Стоимость без налога", "В том числе акциз", "Налоговая ставка",
                  "Стоимость всего с учетом налога"])
