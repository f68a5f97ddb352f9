"""Makes sfakt_on.xlsx, the invoice of the one-off costs of a report."""
import os
import docforms

docforms.invoice(os.path.join(os.path.dirname(__file__), "..", "sfakt_on.xlsx"), "H",
                 ["Наименование товара (описание выполненных работ, оказанных услуг)",
                  "Единица измерения", "Количество", "Цена (тариф) за единицу",
                  "Стоимость без налога", "В том числе акциз", "Налоговая ставка",
                  "Стоимость всего с учетом налога"])
