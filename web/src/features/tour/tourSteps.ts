// The guided tour's fixed steps and which of them a person is shown.
import type { WorkspacePageName } from '@/lib/workspace';

export interface TourStep {
  page: WorkspacePageName;
  title: string;
  instructions: string;
  // A class selector when it begins with ".", else a warehouse operation key.
  target?: string;
  ownerOnly?: boolean;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    page: 'Overview',
    title: 'Read the dashboard',
    target: '.overview-metrics',
    instructions:
      'Check available stock, units reserved for sales, incoming purchases and products below minimum. The value cards show inventory at cost and the estimated cost to reorder.',
  },
  {
    page: 'Warehouse',
    title: 'Set up stock locations',
    target: 'location',
    instructions:
      'Choose Add location, enter a warehouse or bin name and save. Use the same location when receiving, counting and issuing its stock.',
  },
  {
    page: 'Settings',
    title: 'Set inventory defaults',
    instructions:
      'Choose Inventory defaults. Select the usual stock location, minimum stock level and refresh interval, then save your preferences.',
  },
  {
    page: 'Products',
    title: 'Create a product',
    instructions:
      'Choose Add product. Enter a name and unique SKU, then set the unit, category, minimum stock, cost and selling price. Scan or type its barcode and save.',
  },
  {
    page: 'Products',
    title: 'Import a catalog and opening stock',
    instructions:
      'Open Import CSV and download the template. Save your spreadsheet as CSV, choose the file and select the location for opening stock. Review the preview before importing. Existing SKUs are skipped.',
  },
  {
    page: 'Products',
    title: 'Search and print labels',
    target: '.workspace-searchbar',
    instructions:
      'Press Ctrl+K and scan a barcode or type a SKU. Use the label icon beside a product to print one label, or filter the catalog and print the shown product or shelf labels.',
  },
  {
    page: 'Products',
    title: 'Edit, archive and reactivate',
    instructions:
      'Choose Edit beside a product to change its details or prices. Archive removes it from active product choices and preserves its history. Choose Show archived to reactivate it.',
  },
  {
    page: 'Partners',
    title: 'Manage suppliers and customers',
    instructions:
      'Choose Suppliers or Customers, then add the contact name, phone, email and address. Use Edit to update details. Expand the order count to see linked references.',
  },
  {
    page: 'Warehouse',
    title: 'Receive stock directly',
    target: 'receive',
    instructions:
      'Choose Receive stock. Scan the barcode and press Enter, or select the product manually. Select the receiving location and enter the quantity and reference. Save to increase stock at that location.',
  },
  {
    page: 'Warehouse',
    title: 'Issue stock directly',
    target: 'issue',
    instructions:
      'Choose Issue stock, select a product and source location, then enter the outgoing quantity and reference. The quantity must fit the available, unreserved balance.',
  },
  {
    page: 'Warehouse',
    title: 'Transfer between locations',
    target: 'transfer',
    instructions:
      'Choose Transfer stock. Select the product, source and destination. Enter a quantity and reference, then save. Review both locations in Stock by location.',
  },
  {
    page: 'Warehouse',
    title: 'Place a purchase order',
    target: 'purchase',
    instructions:
      'Choose Purchase order. Select a supplier or enter a name, choose the receiving location and give the order a reference. Add a product and quantity for each line. Save, then use Print PO in the orders table.',
  },
  {
    page: 'Warehouse',
    title: 'Receive a purchase and print its GRN',
    target: 'fulfill',
    instructions:
      'Choose Receive or dispatch order and select the purchase. Enter the quantity actually received on each line. Save, then expand Goods Received Notes in the orders table to print that receipt. Outstanding quantities stay open.',
  },
  {
    page: 'Warehouse',
    title: 'Reserve a sales order',
    target: 'sale',
    instructions:
      'Choose Reserve sales order. Select the customer and dispatch location, enter an order reference and add the requested products and quantities. Saving reserves available stock for that customer.',
  },
  {
    page: 'Warehouse',
    title: 'Dispatch and print a delivery note',
    target: 'fulfill',
    instructions:
      'Choose Receive or dispatch order and select the sale. Enter the quantities leaving this time and save. Expand Delivery Notes beside the order to print the note for this dispatch.',
  },
  {
    page: 'Warehouse',
    title: 'Cancel an outstanding balance',
    target: 'cancel',
    instructions:
      'Choose Cancel order balance and select the open order line. Check the reference, SKU and outstanding quantity before confirming. Cancelling a sales line releases its remaining reservation.',
  },
  {
    page: 'Warehouse',
    title: 'Count physical stock',
    target: 'count',
    instructions:
      'Choose Record physical count. Scan or select the product, select its location and enter the quantity you counted and a reference. Review the expected quantity and variance in Count reconciliation after saving.',
  },
  {
    page: 'Warehouse',
    title: 'Record damage, loss or surplus',
    target: 'adjust',
    instructions:
      'Choose Adjust stock. Select the product, location and reason. Enter the number of units affected and an optional note. Damaged, expired and written-off units reduce stock. Found units increase it.',
  },
  {
    page: 'Stock ledger',
    title: 'Trace and record movements',
    instructions:
      'Find the product, date, location, signed quantity and reference for each movement. Use Record movement for a direct receipt or issue. For an existing order, use warehouse fulfillment so the order balance also updates.',
  },
  {
    page: 'Settings',
    title: 'Export reports',
    instructions:
      'Choose Data & exports and download the product catalog, stock ledger or warehouse balances as CSV. These reports include all records for the selected report.',
  },
  {
    page: 'Settings',
    title: 'Back up and restore',
    ownerOnly: true,
    instructions:
      'In Data & exports, choose Download Backup to save the SQLite database. To recover a workspace, choose Restore Backup, select the saved file and confirm replacement. Sign in with an account from that backup.',
  },
  {
    page: 'Settings',
    title: 'Manage your workspace',
    instructions:
      'Open Account access to review your account, or Appearance to set the theme. Use your avatar to manage your profile and Sign out to end the session.',
  },
];

export function shownSteps(owner: boolean): TourStep[] {
  return TOUR_STEPS.filter((step) => owner || !step.ownerOnly);
}

// The selector of the element a step outlines, or null when it has none.
export function targetSelector(step: TourStep): string | null {
  if (step.target === undefined) return null;
  if (step.target.startsWith('.')) return step.target;
  return `[data-tour-action="${step.target}"]`;
}
