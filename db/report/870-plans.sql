-- The plan tables beside PLANINDEX / PLAN2MONTH: a month split between adults and children,
-- a hospital's general figures per type of stay, its dated beds per profile; and the
-- procedures that keep the months of a plan row.

-- Split of one month between adults (V_) and children (D_) per level; the column order is
-- the order of the exchange file "PlanDiv.dbf".
create table PLAN_DIV (
  ID            integer not null primary key,
  PLAN2MONTH_ID integer not null,
  V_RY          integer,
  D_RY          integer,
  V_GY          integer,
  D_GY          integer,
  V_KY          integer,
  D_KY          integer,
  V_SY          integer,
  D_SY          integer
);
create index PLAN_DIV_MONTH on PLAN_DIV (PLAN2MONTH_ID);
create sequence GEN_PLAN_DIV_ID;

-- General figures of a hospital and type of stay (one row per LPU, TS).
create table PISTAC (
  ID          integer not null primary key,
  LPU         integer,
  TS          integer,
  MEDFIO      char(50),
  STACSQ      double precision,
  FONDCOST    double precision,
  MEDCOST     double precision,
  MIDYEARBED  integer,
  PP_1        double precision,
  PP_2        double precision,
  PP_3        double precision,
  PGGCOST     double precision,
  STFIN1      double precision,
  STFIN2      double precision,
  STFIN3      double precision,
  STFIN4      double precision,
  STFIN5      double precision,
  PIMEDHELP   integer,
  PIMONEYOUT  double precision
);
create index PISTAC_KEY on PISTAC (LPU, TS);
create sequence GEN_PISTAC_ID;

-- Beds of a hospital, type of stay and profile by period; DATEEND empty while open. A new
-- period closes the previous one on its own start date.
create table PLAN_KOEK (
  ID          integer not null primary key,
  LPU         smallint,
  TS          smallint,
  PROFIL      smallint,
  KOLVO       smallint,
  DET_KOLVO   smallint,
  DATEBEG     timestamp,
  DATEEND     timestamp
);
create index PLAN_KOEK_KEY on PLAN_KOEK (LPU, TS, PROFIL, DATEBEG);
create sequence GEN_PLAN_KOEK_ID;

set term ^ ;

create trigger PLAN_DIV_BI for PLAN_DIV active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_PLAN_DIV_ID;
end^
create trigger PISTAC_BI for PISTAC active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_PISTAC_ID;
end^
create trigger PLAN_KOEK_BI for PLAN_KOEK active before insert position 0 as
begin
  if (new.ID is null) then new.ID = next value for GEN_PLAN_KOEK_ID;
end^
-- A month takes its split with it.
create trigger PLAN2MONTH_AD for PLAN2MONTH active after delete position 0 as
begin
  delete from PLAN_DIV where PLAN2MONTH_ID = old.ID;
end^

-- The share of month N_MONTH when TOTAL (a whole number of UNITs: 1 for days and counts,
-- 0.01 for money) is spread over twelve months: equal parts, the remainder one unit each
-- to the last months, so the twelve parts add up to TOTAL exactly.
create procedure PLAN_SPREAD (TOTAL numeric(18,2), UNIT numeric(18,2), N_MONTH smallint)
returns (PART numeric(18,2))
as
declare variable units bigint;
declare variable base bigint;
declare variable rem bigint;
begin
  units = cast(coalesce(TOTAL, 0) / UNIT as bigint);
  base = units / 12;
  rem = units - base * 12;
  PART = base * UNIT;
  if (rem > 0 and N_MONTH > 12 - rem) then PART = PART + UNIT;
  if (rem < 0 and N_MONTH > 12 + rem) then PART = PART - UNIT;
  suspend;
end^

-- Makes the twelve months of plan row ID exist and agree with it: missing months are
-- created, and every yearly figure that differs from the sum of its months is spread over
-- the months anew. Figures that agree leave the months as the user set them.
create procedure UPD_MONTH (ID integer)
as
declare variable n smallint;
declare variable y varchar(12);
declare variable m varchar(12);
declare variable u numeric(18,2);
declare variable total numeric(18,2);
declare variable msum numeric(18,2);
begin
  if (not exists (select 1 from PLANINDEX where ID = :ID)) then exit;
  n = 1;
  while (n <= 12) do
  begin
    if (not exists (select 1 from PLAN2MONTH where PLAN_IDX = :ID and N_MONTH = :n)) then
      insert into PLAN2MONTH (PLAN_IDX, N_MONTH, RY_M, SY_M, GY_M, KY_M, SUM_R, SUM_S, SUM_G, SUM_K,
                              PGR_M, PGS_M, PGG_M, PGK_M)
        values (:ID, :n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    n = n + 1;
  end
  -- The column pairs are this procedure's own constants, never outside text.
  for select trim(Y), trim(M), U from (
        select 'RY' Y, 'RY_M' M, 1.00 U from rdb$database
        union all select 'SY', 'SY_M', 1.00 from rdb$database
        union all select 'GY', 'GY_M', 1.00 from rdb$database
        union all select 'KY', 'KY_M', 1.00 from rdb$database
        union all select 'PG_RY', 'PGR_M', 1.00 from rdb$database
        union all select 'PG_SY', 'PGS_M', 1.00 from rdb$database
        union all select 'PG_GY', 'PGG_M', 1.00 from rdb$database
        union all select 'PG_KY', 'PGK_M', 1.00 from rdb$database
        union all select 'SUM_RY', 'SUM_R', 0.01 from rdb$database
        union all select 'SUM_SY', 'SUM_S', 0.01 from rdb$database
        union all select 'SUM_GY', 'SUM_G', 0.01 from rdb$database
        union all select 'SUM_KY', 'SUM_K', 0.01 from rdb$database)
      into :y, :m, :u do
  begin
    execute statement ('select coalesce(' || y || ', 0) from PLANINDEX where ID = ?') (:ID) into :total;
    execute statement ('select coalesce(sum(' || m || '), 0) from PLAN2MONTH where PLAN_IDX = ?') (:ID) into :msum;
    if (total <> msum) then
      execute statement ('update PLAN2MONTH pm set ' || m
                         || ' = (select PART from PLAN_SPREAD(?, ?, pm.N_MONTH)) where pm.PLAN_IDX = ?')
        (:total, :u, :ID);
  end
end^

-- Creates the months of every plan row that lacks some of them.
create procedure SET_PLAN2MONTH
as
declare variable id integer;
begin
  for select p.ID from PLANINDEX p
        where (select count(*) from PLAN2MONTH m where m.PLAN_IDX = p.ID) < 12
        into :id do
    execute procedure UPD_MONTH (:id);
end^

-- Gives every month of the plan row of month PLAN2MONTH_ID the adults' share of that
-- month's split, level by level; children get the rest of each month, so a month's pair
-- always adds up to its bed days. A level without a split in the source month is left
-- without one.
create procedure FILL_DIV (PLAN2MONTH_ID integer)
as
declare variable pidx integer;
declare variable s_ry numeric(15,2);
declare variable s_gy numeric(15,2);
declare variable s_ky numeric(15,2);
declare variable s_sy numeric(15,2);
declare variable v_ry integer;
declare variable v_gy integer;
declare variable v_ky integer;
declare variable v_sy integer;
declare variable mid integer;
declare variable m_ry numeric(15,2);
declare variable m_gy numeric(15,2);
declare variable m_ky numeric(15,2);
declare variable m_sy numeric(15,2);
declare variable a_ry integer;
declare variable a_gy integer;
declare variable a_ky integer;
declare variable a_sy integer;
begin
  select PLAN_IDX, RY_M, GY_M, KY_M, SY_M from PLAN2MONTH where ID = :PLAN2MONTH_ID
    into :pidx, :s_ry, :s_gy, :s_ky, :s_sy;
  if (pidx is null) then exit;
  select first 1 V_RY, V_GY, V_KY, V_SY from PLAN_DIV where PLAN2MONTH_ID = :PLAN2MONTH_ID order by ID
    into :v_ry, :v_gy, :v_ky, :v_sy;
  if (row_count = 0) then exit;
  for select ID, coalesce(RY_M, 0), coalesce(GY_M, 0), coalesce(KY_M, 0), coalesce(SY_M, 0)
        from PLAN2MONTH where PLAN_IDX = :pidx and ID <> :PLAN2MONTH_ID
        into :mid, :m_ry, :m_gy, :m_ky, :m_sy do
  begin
    a_ry = iif(v_ry is null or coalesce(s_ry, 0) <= 0, null, round(m_ry * v_ry / s_ry));
    a_gy = iif(v_gy is null or coalesce(s_gy, 0) <= 0, null, round(m_gy * v_gy / s_gy));
    a_ky = iif(v_ky is null or coalesce(s_ky, 0) <= 0, null, round(m_ky * v_ky / s_ky));
    a_sy = iif(v_sy is null or coalesce(s_sy, 0) <= 0, null, round(m_sy * v_sy / s_sy));
    if (exists (select 1 from PLAN_DIV where PLAN2MONTH_ID = :mid)) then
      update PLAN_DIV set V_RY = :a_ry, D_RY = :m_ry - :a_ry, V_GY = :a_gy, D_GY = :m_gy - :a_gy,
                          V_KY = :a_ky, D_KY = :m_ky - :a_ky, V_SY = :a_sy, D_SY = :m_sy - :a_sy
        where PLAN2MONTH_ID = :mid;
    else
      insert into PLAN_DIV (PLAN2MONTH_ID, V_RY, D_RY, V_GY, D_GY, V_KY, D_KY, V_SY, D_SY)
        values (:mid, :a_ry, :m_ry - :a_ry, :a_gy, :m_gy - :a_gy, :a_ky, :m_ky - :a_ky,
                :a_sy, :m_sy - :a_sy);
  end
end^

-- UPDATE_SUM_MONTH, the money of the split months, comes with the bed-day costs
-- (941-bed-fund.sql).

-- Moves the key sequences of the plan tables past the largest key, after rows were stored
-- with keys of their own (an import).
create procedure PLAN_KEYS_AFTER_IMPORT
as
declare variable k bigint;
declare variable g bigint;
begin
  select coalesce(max(ID), 0) from PLANINDEX into :k;
  g = gen_id(GEN_PLANINDEX_ID, 0);
  if (k > g) then g = gen_id(GEN_PLANINDEX_ID, k - g);
  select coalesce(max(ID), 0) from PLAN2MONTH into :k;
  g = gen_id(GEN_PLAN2MONTH_ID, 0);
  if (k > g) then g = gen_id(GEN_PLAN2MONTH_ID, k - g);
  select coalesce(max(ID), 0) from PLAN_DIV into :k;
  g = gen_id(GEN_PLAN_DIV_ID, 0);
  if (k > g) then g = gen_id(GEN_PLAN_DIV_ID, k - g);
  select coalesce(max(ID), 0) from PISTAC into :k;
  g = gen_id(GEN_PISTAC_ID, 0);
  if (k > g) then g = gen_id(GEN_PISTAC_ID, k - g);
end^

set term ; ^
