-- Sets a PostgreSQL database up as the shared backend of a tavo game.
-- Run it as the database's owner, once (again is harmless), naming the
-- game's login role and its password:
--
--   psql -v game=ROLE -v password=SECRET -d DB -f scripts/backend-server.sql
--
-- It makes the tables the game keeps its objects and analytics events in and
-- the game's login role, which may read and write objects, add events and
-- connect, and nothing else: no tables of its own, no temporary tables. The
-- game itself never changes the tables; a game finding them missing, or of
-- another version, says so and stays offline.
\set ON_ERROR_STOP on
\if :{?game}
\else
  \echo 'name the game role: psql -v game=ROLE -v password=SECRET -d DB -f backend-server.sql'
  \quit
\endif
\if :{?password}
\else
  \echo 'give the game role a password: -v password=SECRET'
  \quit
\endif

BEGIN;

-- An object: its identifier (what scripts see), its class and the server's
-- dates (seconds since 1970). object is the key fields and relations use.
-- Text is compared and sorted by its bytes (COLLATE "C"), as on the device.
CREATE TABLE IF NOT EXISTS objects (
  object bigserial PRIMARY KEY,
  id text COLLATE "C" NOT NULL UNIQUE,
  class text COLLATE "C" NOT NULL,
  created_at double precision NOT NULL,
  updated_at double precision NOT NULL);
CREATE INDEX IF NOT EXISTS objects_by_class ON objects (class);

-- A key of an object. type: n number, b boolean (number 0 or 1), d date
-- (number: seconds since 1970), s string (text), p reference (text: the
-- identifier, ref_class: its class).
CREATE TABLE IF NOT EXISTS fields (
  object bigint NOT NULL REFERENCES objects ON DELETE CASCADE,
  key text COLLATE "C" NOT NULL,
  type text NOT NULL CONSTRAINT fields_type CHECK (type IN ('n', 'b', 'd', 's', 'p')),
  number double precision,
  text text COLLATE "C",
  ref_class text COLLATE "C",
  PRIMARY KEY (object, key));
CREATE INDEX IF NOT EXISTS fields_by_key_number ON fields (key, number);
CREATE INDEX IF NOT EXISTS fields_by_key_text ON fields (key, text);

CREATE TABLE IF NOT EXISTS relations (
  owner bigint NOT NULL REFERENCES objects ON DELETE CASCADE,
  key text COLLATE "C" NOT NULL,
  target bigint NOT NULL REFERENCES objects ON DELETE CASCADE,
  PRIMARY KEY (owner, key, target));
CREATE INDEX IF NOT EXISTS relations_by_target ON relations (target);

-- Eventual saves and deletes a game sent, each by the random key it wrote
-- with it: one sent again (its answer was lost) is not applied again. Rows
-- older than a few weeks can be deleted.
CREATE TABLE IF NOT EXISTS applied_entries (
  key text COLLATE "C" PRIMARY KEY,
  applied_at double precision NOT NULL);

-- Analytics events as the games logged them (time: the device's clock), one
-- row per event of a run (session).
CREATE TABLE IF NOT EXISTS events (
  id bigserial PRIMARY KEY,
  session text NOT NULL,
  event bigint NOT NULL,
  time double precision NOT NULL,
  name text NOT NULL,
  parameters json,
  received_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (session, event));

-- The version of these tables; a game that expects another stays offline.
CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL);
INSERT INTO schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT FROM schema_version);

-- The game's login role.
SELECT NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'game') AS new_role \gset
\if :new_role
  CREATE ROLE :"game" LOGIN PASSWORD :'password';
\else
  ALTER ROLE :"game" LOGIN PASSWORD :'password';
\endif
-- A statement the server works on longer than this fails (the game reports
-- "Request Timeout"); so does one waiting for a lock.
ALTER ROLE :"game" SET statement_timeout = '10s';
ALTER ROLE :"game" SET lock_timeout = '10s';

-- Nothing but what the game needs.
REVOKE ALL ON DATABASE :"DBNAME" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"DBNAME" TO :"game";
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO :"game";
GRANT SELECT, INSERT, UPDATE, DELETE ON objects, fields, relations, applied_entries TO :"game";
GRANT INSERT ON events TO :"game";
GRANT SELECT ON schema_version TO :"game";
GRANT USAGE ON SEQUENCE objects_object_seq, events_id_seq TO :"game";

COMMIT;
