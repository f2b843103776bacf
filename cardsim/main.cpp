// Placeholder until the standalone simulator lands.
int main() { return 1; }
