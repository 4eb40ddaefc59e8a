// The runtime's floor: a program that does nothing, built as ten is.
int main()
{
    return 0;
}
