-- Settings of the installation, one row per key.
create table param (
    key varchar primary key,
    value varchar
);
