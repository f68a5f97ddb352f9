-- The books of a new acts database: the parameter groups of the experts' sanctions (a МЭК is
-- recorded with group 0) and the reasons of sanctions by their codes.

INSERT INTO ParamGroups (ID, FullName) VALUES (0, 'Медико-экономический контроль');
INSERT INTO ParamGroups (ID, FullName) VALUES (1, 'Дефекты оформления медицинской документации');
INSERT INTO ParamGroups (ID, FullName) VALUES (2, 'Нарушения при оказании медицинской помощи');
INSERT INTO ParamGroups (ID, FullName) VALUES (3, 'Необоснованная госпитализация');
INSERT INTO ParamGroups (ID, FullName) VALUES (4, 'Летальный исход');

INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (52, '5.1.1', 'Нарушения, связанные с оформлением и предъявлением на оплату счетов и реестров счетов');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (53, '5.1.4', 'Некорректное заполнение полей реестра счетов');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (55, '5.7.2', 'Повторное предъявление случая, не предъявлявшегося ранее');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (57, '5.2.2', 'Предъявление на оплату помощи, не входящей в программу ОМС');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (62, '5.7.3', 'Повторно предъявленный случай без санкций по нему');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (65, '5.3.2', 'Нарушение порядка оказания медицинской помощи');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (66, '5.3.1', 'Превышение объемов медицинской помощи, установленных планом');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (69, '5.7.1', 'Дублирование случаев оказания медицинской помощи');
INSERT INTO SANCTIONS (KOD, CODE, NAME) VALUES (118, '5.3.3', 'Отсутствие услуг, обязательных для метода высокотехнологичной помощи');
COMMIT;
