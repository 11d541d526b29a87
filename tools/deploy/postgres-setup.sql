-- The score servers' PostgreSQL role and database (docs/deploy.md). Run once as a
-- superuser, with the password as a variable:
--   psql -v password='...' -f postgres-setup.sql
-- The servers create their tables on first start, as the database's owner.
CREATE ROLE cobalt_scores LOGIN PASSWORD :'password';
CREATE DATABASE cobalt_scores OWNER cobalt_scores ENCODING 'UTF8' TEMPLATE template0;
