DELETE FROM Sessions;
